/*
 * Checks an event with read_pow_event and writes one error line to standard error if it finds a
 * problem. The fields that the check fills are dropped; only the problem and the member name are
 * used. message_format maps a problem to a printf format, and a null format means there is nothing
 * to report.
 */
#include "event_refusal.h"

#include <cstdio>

#include "core/pow_event.h"

namespace {

using quorvel::pow_event_problem;

// Each text takes the member's name where it has a %s.
const char *message_format(pow_event_problem problem) {
    // There is no default case, so compilers that check enum switches can point out a problem
    // added without a text.
    switch (problem) {
        case pow_event_problem::none:
            return nullptr;
        case pow_event_problem::not_object:
            return "Error: Event is not a JSON object\n";
        case pow_event_problem::duplicate_member:
            return "Error: Event has two members with the same name\n";
        case pow_event_problem::ambiguous_member:
            return "Error: Event has more than one \"%s\" member (names differing in letter "
                   "case)\n";
        case pow_event_problem::miscased_member:
            return "Error: Event member \"%s\" must be spelled in lower case\n";
        case pow_event_problem::missing_member:
            return "Error: Event has no \"%s\" member\n";
        case pow_event_problem::kind_not_integer:
            return "Error: Event \"kind\" is not an integer\n";
        case pow_event_problem::kind_not_int32:
            return "Error: Event \"kind\" is not a 32-bit integer\n";
        case pow_event_problem::content_not_string:
            return "Error: Event \"content\" is not a string\n";
        case pow_event_problem::tags_not_array:
            return "Error: Event \"tags\" is not an array\n";
        case pow_event_problem::tag_not_strings:
            return "Error: Event \"tags\" holds a tag that is not an array of strings\n";
        case pow_event_problem::invalid_utf8:
            return "Error: Event holds text that is not valid UTF-8\n";
        case pow_event_problem::out_of_memory:
            return "Error: Memory allocation failed\n";
    }
    return nullptr;
}

}  // namespace

bool report_refusal(const cJSON *event) {
    quorvel::pow_event_fields fields;
    const quorvel::pow_event_check check = quorvel::read_pow_event(event, fields);
    const char *format = message_format(check.problem);
    if (format == nullptr) {
        return false;
    }
    // The name fills the %s where a format has one and is ignored otherwise: missing_member with
    // the name kind prints Error: Event has no "kind" member. The empty string keeps a null from
    // reaching %s.
    std::fprintf(stderr, format, check.member != nullptr ? check.member : "");
    return true;
}
