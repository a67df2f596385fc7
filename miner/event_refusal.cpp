#include "event_check.h"

#include "core/pow_event.h"

const char *unminable_event_message(const cJSON *event) {
    using quorvel::pow_event_problem;
    quorvel::pow_event_fields fields;
    switch (quorvel::read_pow_event(event, fields)) {
        case pow_event_problem::none:
            return nullptr;
        case pow_event_problem::not_object:
            return "Error: Event is not a JSON object\n";
        case pow_event_problem::missing_kind:
            return "Error: Event has no \"kind\" member\n";
        case pow_event_problem::missing_content:
            return "Error: Event has no \"content\" member\n";
        case pow_event_problem::missing_created_at:
            return "Error: Event has no \"created_at\" member\n";
        case pow_event_problem::missing_tags:
            return "Error: Event has no \"tags\" member\n";
        case pow_event_problem::kind_not_int32:
            return "Error: Event \"kind\" is not a 32-bit integer\n";
        case pow_event_problem::tags_not_array:
            return "Error: Event \"tags\" is not an array\n";
    }
    return nullptr;
}
