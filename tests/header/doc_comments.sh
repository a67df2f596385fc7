#!/bin/sh
# Fails when a function declared in the public header has no doc comment of its own directly
# above it (no blank line between): a comment block that stands on its own lines, is not a group
# heading (/* ---- ... ---- */) and ends on the line before the declaration's first line. A
# comment shared by several declarations documents only the first of them.
# Usage: doc_comments.sh HEADER
set -u
header=${1:?usage: doc_comments.sh HEADER}
[ -r "$header" ] || { echo "FAIL: cannot read $header"; exit 1; }

awk '
function fail(name, line) {
    printf "FAIL: %s:%d: %s has no doc comment of its own directly above it\n", FILENAME, line, name
    missing++
}
# The identifier just before the first "(" of a declaration.
function declared_name(text,    head) {
    head = substr(text, 1, index(text, "(") - 1)
    sub(/[ \t]+$/, "", head)
    if (match(head, /[A-Za-z_][A-Za-z0-9_]*$/) == 0) {
        return "?"
    }
    return substr(head, RSTART, RLENGTH)
}
function finish_statement(    text) {
    text = statement
    statement = ""
    if (text ~ /^typedef/ || index(text, "(") == 0) {
        return
    }
    functions++
    if (!(comment_end == statement_start - 1 && comment_is_doc)) {
        fail(declared_name(text), statement_start)
    }
}
{
    line = $0
    # Preprocessor lines, with their continuations.
    if (continued || line ~ /^[ \t]*#/) {
        continued = line ~ /\\$/
        next
    }
    if (in_comment) {
        if (index(line, "*/")) {
            in_comment = 0
            comment_end = NR
            rest = substr(line, index(line, "*/") + 2)
            if (rest !~ /^[ \t]*$/) {
                comment_end = 0
            }
        }
        next
    }
    if (line ~ /^[ \t]*\/\*/) {
        comment_is_doc = line !~ /^[ \t]*\/\* *----/
        if (index(substr(line, index(line, "/*") + 2), "*/")) {
            comment_end = NR
            rest = line
            sub(/^[^*]*\/\*.*\*\//, "", rest)
            if (rest !~ /^[ \t]*$/) {
                comment_end = 0
            }
        } else {
            in_comment = 1
        }
        next
    }
    if (line ~ /^[ \t]*\/\//) {
        if (comment_end != NR - 1 || !comment_is_doc) {
            comment_is_doc = line !~ /^[ \t]*\/\/ *----/
        }
        comment_end = NR
        next
    }
    if (line ~ /^[ \t]*$/ || line ~ /^extern "C"/) {
        next
    }
    # Comments after the code on a line do not belong to the statement.
    code = line
    gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, "", code)
    sub(/\/\/.*/, "", code)
    if (index(code, "/*")) {
        code = substr(code, 1, index(code, "/*") - 1)
        in_comment = 1
        comment_is_doc = 0
    }
    opened = gsub(/\{/, "{", code)
    closed = gsub(/\}/, "}", code)
    if (depth == 0 && statement == "" && code ~ /^[ \t]*\}[ \t]*$/) {
        next  # the end of extern "C"
    }
    if (statement == "") {
        statement_start = NR
    }
    statement = statement " " code
    sub(/^ +/, "", statement)
    depth += opened - closed
    if (depth == 0 && code ~ /;[ \t]*$/) {
        finish_statement()
    }
}
END {
    if (functions == 0) {
        printf "FAIL: %s: no function declarations found\n", FILENAME
        exit 1
    }
    if (missing > 0) {
        printf "%d of %d functions lack a doc comment\n", missing, functions
        exit 1
    }
    printf "%d functions, each with its own doc comment\n", functions
}
' "$header"
