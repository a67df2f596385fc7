/*
 * Looks up an object's member by a linear search from the back, so in {"a":1,"a":2} the name a
 * finds the value 2.
 */
#include "json_value.h"

#include <algorithm>

namespace quorvel::verify {

const JsonValue *JsonValue::member(std::string_view name) const noexcept {
    const Object *members = as_object();
    if (members == nullptr) {
        return nullptr;
    }
    const auto found = std::find_if(members->rbegin(), members->rend(),
                                    [name](const json_member &m) { return m.name == name; });
    return found == members->rend() ? nullptr : &found->value;
}

}  // namespace quorvel::verify
