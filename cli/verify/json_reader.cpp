#include "json_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "internal/utf8.h"

namespace quorvel::verify {
namespace {

constexpr bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

constexpr int hex_value(char c) noexcept {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr bool is_high_surrogate(unsigned unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low_surrogate(unsigned unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-8 of a code point; a lone surrogate gets the three-byte form that
// json_value keeps it in.
void append_code_point(std::string &out, unsigned code_point) {
    const auto byte = [](unsigned value) { return static_cast<char>(value); };
    if (code_point < 0x80) {
        out += byte(code_point);
    } else if (code_point < 0x800) {
        out += byte(0xC0 | (code_point >> 6));
        out += byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += byte(0xE0 | (code_point >> 12));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    } else {
        out += byte(0xF0 | (code_point >> 18));
        out += byte(0x80 | ((code_point >> 12) & 0x3F));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    }
}

// The character an escape stands for, for the escapes of one character.
constexpr char unescaped(char c) noexcept {
    switch (c) {
        case '"':
        case '\\':
        case '/':
            return c;
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return '\0';
    }
}

// from_chars reports a number beyond double's range without its value, which
// JSON.parse makes infinite or zero. The decimal order of the text tells which.
bool beyond_largest(std::string_view number) noexcept {
    if (number.starts_with('-')) {
        number.remove_prefix(1);
    }
    const std::size_t integer_end = number.find_first_of(".eE");
    const std::string_view integer = number.substr(0, integer_end);
    long long order = 0;
    if (integer != "0") {
        order = static_cast<long long>(integer.size());
    } else if (integer_end < number.size() && number[integer_end] == '.') {
        const std::size_t first_significant = number.find_first_not_of('0', integer_end + 1);
        order = -static_cast<long long>(first_significant - integer_end - 1);
    }
    const std::size_t exponent_at = number.find_first_of("eE");
    long long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view digits = number.substr(exponent_at + 1);
        const bool negative = digits.starts_with('-');
        if (negative || digits.starts_with('+')) {
            digits.remove_prefix(1);
        }
        // Saturates: far past any double's order either way.
        constexpr long long kSaturated = 1'000'000'000;
        for (const char c : digits) {
            exponent = std::min(kSaturated, exponent * 10 + (c - '0'));
        }
        exponent = negative ? -exponent : exponent;
    }
    return order + exponent > 0;
}

class reader {
  public:
    reader(std::string_view text, std::size_t at) noexcept : text_(text), at_(at) {}

    std::size_t at() const noexcept { return at_; }

    bool value(json_value &out, std::size_t depth) {
        skip_space();
        switch (peek()) {
            case '{':
                return depth < kMaxJsonDepth && object(out, depth + 1);
            case '[':
                return depth < kMaxJsonDepth && array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) {
                    return false;
                }
                out = json_value(std::move(text));
                return true;
            }
            case 't':
                return literal("true", json_value(true), out);
            case 'f':
                return literal("false", json_value(false), out);
            case 'n':
                return literal("null", json_value(), out);
            default:
                return number(out);
        }
    }

  private:
    char peek() const noexcept { return at_ < text_.size() ? text_[at_] : '\0'; }

    bool eat(char c) noexcept {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    void skip_space() noexcept {
        while (eat(' ') || eat('\t') || eat('\n') || eat('\r')) {
        }
    }

    bool literal(std::string_view word, json_value value, json_value &out) noexcept {
        if (!text_.substr(at_).starts_with(word)) {
            return false;
        }
        at_ += word.size();
        out = std::move(value);
        return true;
    }

    bool digits() noexcept {
        const std::size_t start = at_;
        while (is_digit(peek())) {
            ++at_;
        }
        return at_ > start;
    }

    bool number(json_value &out) noexcept {
        const std::size_t start = at_;
        eat('-');
        if (!eat('0') && !(peek() >= '1' && peek() <= '9' && digits())) {
            return false;
        }
        if (eat('.') && !digits()) {
            return false;
        }
        if (eat('e') || eat('E')) {
            if (!eat('+')) {
                eat('-');
            }
            if (!digits()) {
                return false;
            }
        }
        const std::string_view number = text_.substr(start, at_ - start);
        double value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc::result_out_of_range) {
            value = beyond_largest(number) ? std::numeric_limits<double>::infinity() : 0.0;
            value = number.starts_with('-') ? -value : value;
        } else if (error != std::errc{} || end != number.data() + number.size()) {
            return false;
        }
        out = json_value(value);
        return true;
    }

    bool hex_unit(std::size_t at, unsigned &unit) const noexcept {
        if (text_.size() - at < 4) {
            return false;
        }
        unit = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            const int digit = hex_value(text_[i]);
            if (digit < 0) {
                return false;
            }
            unit = unit << 4 | static_cast<unsigned>(digit);
        }
        return true;
    }

    // After "\u": one code unit, or a surrogate pair written as two escapes.
    bool unicode_escape(std::string &out) {
        unsigned unit = 0;
        if (!hex_unit(at_, unit)) {
            return false;
        }
        at_ += 4;
        unsigned low = 0;
        if (is_high_surrogate(unit) && text_.substr(at_).starts_with("\\u") &&
            hex_unit(at_ + 2, low) && is_low_surrogate(low)) {
            at_ += 6;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_code_point(out, unit);
        return true;
    }

    bool escape(std::string &out) {
        if (eat('u')) {
            return unicode_escape(out);
        }
        const char c = unescaped(peek());
        if (c == '\0') {
            return false;
        }
        ++at_;
        out += c;
        return true;
    }

    bool string(std::string &out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++at_;
                if (!escape(out)) {
                    return false;
                }
                continue;
            }
            const std::size_t length = utf8_sequence_length(text_.substr(at_));
            if (length == 0) {
                return false;
            }
            out.append(text_.substr(at_, length));
            at_ += length;
        }
        return false;
    }

    // After the opening bracket: entries separated by commas, up to `close`.
    template <typename ReadEntry>
    bool entries(char close, ReadEntry read_entry) {
        ++at_;
        skip_space();
        if (eat(close)) {
            return true;
        }
        do {
            if (!read_entry()) {
                return false;
            }
            skip_space();
        } while (eat(','));
        return eat(close);
    }

    bool array(json_value &out, std::size_t depth) {
        json_value::array items;
        if (!entries(']', [&] { return value(items.emplace_back(), depth); })) {
            return false;
        }
        out = json_value(std::move(items));
        return true;
    }

    bool object(json_value &out, std::size_t depth) {
        json_value::object members;
        const auto member = [&] {
            skip_space();
            json_member &entry = members.emplace_back();
            if (peek() != '"' || !string(entry.name)) {
                return false;
            }
            skip_space();
            return eat(':') && value(entry.value, depth);
        };
        if (!entries('}', member)) {
            return false;
        }
        out = json_value(std::move(members));
        return true;
    }

    std::string_view text_;
    std::size_t at_;
};

}  // namespace

json_read read_json_value(std::string_view text, std::size_t offset) {
    reader in(text, offset);
    json_read result;
    json_value value;
    if (in.value(value, 0)) {
        result.value = std::move(value);
    }
    result.end = in.at();
    return result;
}

}  // namespace quorvel::verify
