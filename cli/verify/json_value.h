// JSON values as JSON.parse sees them, for the checks of quorvel-verify.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::verify {

struct json_member;

class json_value {
  public:
    using array = std::vector<json_value>;
    using object = std::vector<json_member>;

    // Defined once json_member is complete.
    json_value() noexcept;  // null
    explicit json_value(bool value) noexcept;
    explicit json_value(double value) noexcept;
    // UTF-8 bytes, NUL included. A lone surrogate escape is kept as the
    // three-byte form of its code unit, which valid UTF-8 input never holds.
    explicit json_value(std::string text) noexcept;
    explicit json_value(array items) noexcept;
    // Members in text order, a repeated name kept each time.
    explicit json_value(object members) noexcept;

    // The value, or null when it is of another type.
    const double *as_number() const noexcept { return std::get_if<double>(&data_); }
    const std::string *as_string() const noexcept { return std::get_if<std::string>(&data_); }
    const array *as_array() const noexcept { return std::get_if<array>(&data_); }
    const object *as_object() const noexcept { return std::get_if<object>(&data_); }

    // The member named exactly `name`; of a repeated name the last, which is
    // the one JSON.parse keeps. Null when there is none, or this is no object.
    const json_value *member(std::string_view name) const noexcept;

  private:
    std::variant<std::nullptr_t, bool, double, std::string, array, object> data_;
};

struct json_member {
    std::string name;
    json_value value;
};

inline json_value::json_value() noexcept = default;
inline json_value::json_value(bool value) noexcept : data_(value) {}
inline json_value::json_value(double value) noexcept : data_(value) {}
inline json_value::json_value(std::string text) noexcept : data_(std::move(text)) {}
inline json_value::json_value(array items) noexcept : data_(std::move(items)) {}
inline json_value::json_value(object members) noexcept : data_(std::move(members)) {}

}  // namespace quorvel::verify
