#include "json_value.h"

#include <algorithm>
#include <ranges>

namespace quorvel::verify {

const json_value *json_value::member(std::string_view name) const noexcept {
    const object *members = as_object();
    if (members == nullptr) {
        return nullptr;
    }
    const auto reversed = std::views::reverse(*members);
    const auto found = std::ranges::find(reversed, name, &json_member::name);
    return found == reversed.end() ? nullptr : &found->value;
}

}  // namespace quorvel::verify
