/*
 * Checks that an event can be searched and hands out its kind, content and tags, or else the first
 * problem found and, where one is known, the member at fault. read_pow_event() goes from the
 * outside in: object, duplicate names, NIP-01 names, then the values and the encoding of all text.
 * The order matters, since the later lookups by name count on the name checks.
 * nostr_pow_event_problem() runs the same checks and looks their result up in a table of
 * sentences. The fields handed out point into the event, so they last only as long as it stays
 * unchanged.
 */
#include "core/pow_event.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "core/event_shape.h"
#include "internal/utf8.h"

namespace quorvel {
namespace {

using Problem = PowEventProblem;

// The name, in lower case, is also what a PowEventCheck reports as its member and what the table
// of sentences is searched by.
struct Nip01Member {
    const char *name;
    bool required;
    // Its name is kept as the input spells it, so only lower case signs what it prints.
    bool exact_case;
};

// The search replaces pubkey, created_at, tags, id and sig by the candidate's,
// under lower-case names; kind and content are printed as the input has them.
constexpr std::array<Nip01Member, 7> kNip01Members = {{
    {"pubkey", false, false},
    {"created_at", true, false},
    {"kind", true, true},
    {"tags", true, false},
    {"content", true, true},
    {"id", false, false},
    {"sig", false, false},
}};

// Compares exact bytes; sorting puts equal names side by side, which spares comparing every pair.
// The views point into the event, but the vector itself can throw std::bad_alloc, which
// read_pow_event() catches.
bool has_duplicate_names(const cJSON *event) {
    std::vector<std::string_view> names;
    const cJSON *member = nullptr;
    cJSON_ArrayForEach(member, event) {
        names.emplace_back(member->string != nullptr ? member->string : "");
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Matches names without regard to case, so "tags" beside "Tags" is ambiguous; exact duplicates
// were already refused by has_duplicate_names(). Once this passes, a lookup in either manner has
// just one member to find.
PowEventCheck check_nip01_names(const cJSON *event) noexcept {
    for (const Nip01Member &expected : kNip01Members) {
        const cJSON *found = nullptr;
        const cJSON *member = nullptr;
        cJSON_ArrayForEach(member, event) {
            if (member->string == nullptr || strcasecmp(member->string, expected.name) != 0) {
                continue;
            }
            if (found != nullptr) {
                return {Problem::ambiguous_member, expected.name};
            }
            found = member;
        }
        if (found == nullptr && expected.required) {
            return {Problem::missing_member, expected.name};
        }
        // "Kind" is refused here while "Tags" passes. It is also why the case-sensitive lookups of
        // kind and content in check_members() find their member.
        if (found != nullptr && expected.exact_case && std::strcmp(found->string, expected.name)) {
            return {Problem::miscased_member, expected.name};
        }
    }
    return {};
}

Problem read_kind(const cJSON *item, int &kind) noexcept {
    if (!cJSON_IsNumber(item)) {
        return Problem::kind_not_integer;
    }
    const double value = cJSON_GetNumberValue(item);
    // The finite test is needed for infinity, which equals its own truncation. 1.0 passes as 1,
    // and 1.5 does not.
    const bool integral = std::isfinite(value) && std::trunc(value) == value;
    // -0 would print as "-0" but sign as 0.
    const bool negative_zero = value == 0 && std::signbit(value);
    if (!integral || negative_zero) {
        return Problem::kind_not_integer;
    }
    // Comes before the cast, because converting a double that int cannot hold is undefined
    // behaviour.
    if (!is_kind_in_range(value)) {
        return Problem::kind_out_of_range;
    }
    kind = static_cast<int>(value);
    return Problem::none;
}

// Goes from the general to the particular: is_tag_list() is asked only about an array of string
// arrays, so its refusal can be reported as an empty tag.
Problem check_tags(const cJSON *tags) noexcept {
    if (!cJSON_IsArray(tags)) {
        return Problem::tags_not_array;
    }
    if (!is_array_of(tags, is_string_array)) {
        return Problem::tag_not_strings;
    }
    return is_tag_list(tags) ? Problem::none : Problem::empty_tag;
}

// Every name and string below item, recursing as deep as the tree: parsed trees are bounded by
// cJSON's nesting limit, and printing the event recurses as deep anyway.
bool all_text_is_utf8(const cJSON *item) noexcept {
    // Siblings are walked in this loop and only children recurse, so a long tag list costs no
    // stack. A null child ends at once as valid.
    for (; item != nullptr; item = item->next) {
        if (item->string != nullptr && !is_valid_utf8(item->string)) {
            return false;
        }
        if (cJSON_IsString(item) && !is_valid_utf8(item->valuestring)) {
            return false;
        }
        if (!all_text_is_utf8(item->child)) {
            return false;
        }
    }
    return true;
}

PowEventCheck check_members(const cJSON *event, PowEventFields &out) noexcept {
    if (const PowEventCheck names = check_nip01_names(event); names.problem != Problem::none) {
        return names;
    }
    // Writes out.kind at once, while content and tags are set only after the last check; after a
    // problem, out may thus be half filled.
    if (const Problem kind = read_kind(cJSON_GetObjectItemCaseSensitive(event, "kind"), out.kind);
        kind != Problem::none) {
        return {kind, "kind"};
    }
    const cJSON *content = cJSON_GetObjectItemCaseSensitive(event, "content");
    if (!cJSON_IsString(content)) {
        return {Problem::content_not_string, "content"};
    }
    // Ignores case, unlike the two lookups above, since the name check lets "Tags" through.
    const cJSON *tags = cJSON_GetObjectItem(event, "tags");
    if (const Problem tag_problem = check_tags(tags); tag_problem != Problem::none) {
        return {tag_problem, "tags"};
    }
    // Covers members outside NIP-01 and nested values too, so the problem names no member.
    if (!all_text_is_utf8(event->child)) {
        return {Problem::invalid_utf8, nullptr};
    }
    out.content = content->valuestring;
    out.tags = tags;
    return {};
}

}  // namespace

PowEventCheck read_pow_event(const cJSON *event, PowEventFields &out) noexcept {
    if (!cJSON_IsObject(event)) {
        return {Problem::not_object, nullptr};
    }
    // The duplicate check is the one step here that allocates; catching its exception keeps the
    // function's noexcept from ending the program.
    try {
        if (has_duplicate_names(event)) {
            return {Problem::duplicate_member, nullptr};
        }
    } catch (const std::bad_alloc &) {
        return {Problem::out_of_memory, nullptr};
    }
    return check_members(event, out);
}

namespace {

struct ProblemText {
    Problem kind;
    const char *member;  // null: any
    const char *text;
};

// Makes one row per NIP-01 member by joining string literals: missing_member with "kind" gives:
// Event has no "kind" member. The names must match those in kNip01Members, or a problem with a
// member left out here would get no sentence.
#define QUORVEL_PER_MEMBER(kind, before, after)                                               \
    {kind, "pubkey", before "pubkey" after}, {kind, "created_at", before "created_at" after}, \
        {kind, "kind", before "kind" after}, {kind, "tags", before "tags" after},             \
        {kind, "content", before "content" after}, {kind, "id", before "id" after}, {         \
        kind, "sig", before "sig" after                                                       \
    }

constexpr ProblemText kProblemTexts[] = {
    {Problem::not_object, nullptr, "Event is not a JSON object"},
    {Problem::duplicate_member, nullptr, "Event has two members with the same name"},
    QUORVEL_PER_MEMBER(Problem::ambiguous_member, "Event has more than one \"",
                       "\" member (names differing in letter case)"),
    QUORVEL_PER_MEMBER(Problem::miscased_member, "Event member \"",
                       "\" must be spelled in lower case"),
    QUORVEL_PER_MEMBER(Problem::missing_member, "Event has no \"", "\" member"),
    {Problem::kind_not_integer, nullptr, "Event \"kind\" is not an integer"},
    {Problem::kind_out_of_range, nullptr, "Event \"kind\" is not from 0 to 65535"},
    {Problem::content_not_string, nullptr, "Event \"content\" is not a string"},
    {Problem::tags_not_array, nullptr, "Event \"tags\" is not an array"},
    {Problem::tag_not_strings, nullptr,
     "Event \"tags\" holds a tag that is not an array of strings"},
    {Problem::empty_tag, nullptr, "Event \"tags\" holds an empty tag"},
    {Problem::invalid_utf8, nullptr, "Event holds text that is not valid UTF-8"},
    {Problem::out_of_memory, nullptr, "Memory allocation failed"},
};

#undef QUORVEL_PER_MEMBER

// One English sentence for the problem, or null for none.
const char *problem_description(const PowEventCheck &check) noexcept {
    // Names are compared as text, and a row without a member fits any. Problem::none has no row,
    // so a good event falls through to null.
    for (const ProblemText &entry : kProblemTexts) {
        if (entry.kind == check.problem &&
            (entry.member == nullptr ||
             (check.member != nullptr && std::strcmp(entry.member, check.member) == 0))) {
            return entry.text;
        }
    }
    return nullptr;
}

}  // namespace

}  // namespace quorvel

// The fields are read only to run the checks and are then dropped. The result is a string literal
// or null, so the caller must not free it; a null event is reported as not being an object.
extern "C" const char *nostr_pow_event_problem(const cJSON *event) {
    quorvel::PowEventFields fields;
    return quorvel::problem_description(quorvel::read_pow_event(event, fields));
}
