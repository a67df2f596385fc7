// JSON values as JSON.parse sees them, for the checks of quorvel-verify.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::verify {

struct json_member;

class JsonValue {
  public:
    using Array = std::vector<JsonValue>;
    using Object = std::vector<json_member>;

    // Defined once json_member is complete.
    JsonValue() noexcept;  // null
    explicit JsonValue(bool value) noexcept;
    explicit JsonValue(double value) noexcept;
    // UTF-8 bytes, NUL included. A lone surrogate escape is kept as the
    // three-byte form of its code unit, which valid UTF-8 input never holds.
    explicit JsonValue(std::string text) noexcept;
    explicit JsonValue(Array items) noexcept;
    // Members in text order, a repeated name kept each time.
    explicit JsonValue(Object members) noexcept;

    // The value, or null when it is of another type.
    const double *as_number() const noexcept { return std::get_if<double>(&data_); }
    const std::string *as_string() const noexcept { return std::get_if<std::string>(&data_); }
    const Array *as_array() const noexcept { return std::get_if<Array>(&data_); }
    const Object *as_object() const noexcept { return std::get_if<Object>(&data_); }

    // The member named exactly `name`; of a repeated name the last, which is
    // the one JSON.parse keeps. Null when there is none, or this is no object.
    const JsonValue *member(std::string_view name) const noexcept;

  private:
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data_;
};

struct json_member {
    std::string name;
    JsonValue value;
};

inline JsonValue::JsonValue() noexcept = default;
inline JsonValue::JsonValue(bool value) noexcept : data_(value) {}
inline JsonValue::JsonValue(double value) noexcept : data_(value) {}
inline JsonValue::JsonValue(std::string text) noexcept : data_(std::move(text)) {}
inline JsonValue::JsonValue(Array items) noexcept : data_(std::move(items)) {}
inline JsonValue::JsonValue(Object members) noexcept : data_(std::move(members)) {}

}  // namespace quorvel::verify
