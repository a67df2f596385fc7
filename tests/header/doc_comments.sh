#!/bin/sh
# Fails when a function declared in the public header has no doc comment of its own directly
# above it (no blank line between): a comment block that stands on its own lines, is not a group
# heading (/* ---- ... ---- */) and ends on the line before the declaration's first line. A
# comment shared by several declarations documents only the first of them.
# Fails too when a function that returns a value lacks QUORVEL_WARN_UNUSED_RESULT, or a void one
# carries it: only the functions that cannot fail, named below, return a value unmarked.
# Usage: doc_comments.sh HEADER
set -u
header=${1:?usage: doc_comments.sh HEADER}
[ -r "$header" ] || { echo "FAIL: cannot read $header"; exit 1; }
cannot_fail="nostr_strerror nostr_search_engine_name"

awk -v cannot_fail="$cannot_fail" '
BEGIN {
    split(cannot_fail, names, " ")
    for (i in names) {
        unmarked_ok[names[i]] = 1
    }
}
function fail(name, line) {
    printf "FAIL: %s:%d: %s has no doc comment of its own directly above it\n", FILENAME, line, name
    missing++
}
function fail_mark(name, line, why) {
    printf "FAIL: %s:%d: %s %s\n", FILENAME, line, name, why
    mismatched++
}
# What a declaration returns must be read exactly when it returns something that can fail.
function check_mark(text, name, line,    head, marked) {
    head = substr(text, 1, index(text, "(") - 1)
    sub(/[A-Za-z_][A-Za-z0-9_]*[ \t]*$/, "", head)
    marked = sub(/(^|[ \t])QUORVEL_WARN_UNUSED_RESULT[ \t]/, " ", head)
    gsub(/^[ \t]+|[ \t]+$/, "", head)
    if (name in unmarked_ok) {
        seen_unmarked_ok[name] = 1
        if (marked) {
            fail_mark(name, line, "cannot fail, yet carries QUORVEL_WARN_UNUSED_RESULT")
        }
    } else if (head == "void" && marked) {
        fail_mark(name, line, "returns nothing, yet carries QUORVEL_WARN_UNUSED_RESULT")
    } else if (head != "void" && !marked) {
        fail_mark(name, line, "returns a value but lacks QUORVEL_WARN_UNUSED_RESULT")
    }
    marked_count += marked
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
    name = declared_name(text)
    if (!(comment_end == statement_start - 1 && comment_is_doc)) {
        fail(name, statement_start)
    }
    check_mark(text, name, statement_start)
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
    for (name in unmarked_ok) {
        if (!(name in seen_unmarked_ok)) {
            printf "FAIL: %s: %s, listed as unable to fail, is declared nowhere\n", FILENAME, name
            mismatched++
        }
    }
    if (missing > 0) {
        printf "%d of %d functions lack a doc comment\n", missing, functions
    }
    if (mismatched > 0) {
        printf "%d mismatches of QUORVEL_WARN_UNUSED_RESULT in %d functions\n", mismatched, functions
    }
    if (missing > 0 || mismatched > 0) {
        exit 1
    }
    printf "%d functions, each with its own doc comment; %d marked QUORVEL_WARN_UNUSED_RESULT\n",
        functions, marked_count
}
' "$header"
