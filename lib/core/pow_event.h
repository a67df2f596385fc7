// What the search reads from the event it mines, and why it may refuse one:
// the event it prints must be the one it signed, and valid NIP-01.
#pragma once

#include <cjson/cJSON.h>

namespace quorvel {

enum class PowEventProblem {
    none,
    not_object,
    duplicate_member,  // two members with the same name
    ambiguous_member,  // two spellings of one NIP-01 member name
    miscased_member,   // "kind" or "content" not in lower case
    missing_member,
    kind_not_integer,
    kind_out_of_range,  // not from 0 to 65535
    content_not_string,
    tags_not_array,
    tag_not_strings,  // a tag that is not an array of strings
    empty_tag,
    invalid_utf8,  // a name or string that is not valid UTF-8
    out_of_memory,
};

struct PowEventCheck {
    PowEventProblem problem = PowEventProblem::none;
    // The NIP-01 member the problem concerns (a constant name), or null.
    const char *member = nullptr;
};

struct PowEventFields {
    int kind = 0;
    const char *content = nullptr;
    const cJSON *tags = nullptr;
};

PowEventCheck read_pow_event(const cJSON *event, PowEventFields &out) noexcept;

}  // namespace quorvel
