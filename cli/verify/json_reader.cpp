/*
 * Parses JSON by recursive descent, straight from a ByteStream, into JsonValue trees.
 * read_json_items makes a Reader whose items() frames each item for the stream and hands it to the
 * sink; value() picks a method by the next byte, and arrays and objects call back into value() for
 * what they hold. Bytes are looked at with peek() or ahead() and consumed with skip() once they
 * fit. A value that cannot be read gives false, which passes up through the callers and ends the
 * parse.
 */
#include "json_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "internal/utf8.h"

namespace quorvel::verify {
namespace {

constexpr bool is_digit(int c) noexcept {
    return c >= '0' && c <= '9';
}

constexpr int hex_value(int c) noexcept {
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
    // The lead byte's high bits tell the length, and each later byte carries six bits: U+20AC
    // gives 0xE2 0x82 0xAC.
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
constexpr char unescaped(int c) noexcept {
    switch (c) {
        case '"':
        case '\\':
        case '/':
            return static_cast<char>(c);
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
        // None of the escapes above yields NUL, so it can mark a character that forms no escape;
        // the end of the input lands here too.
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
    // The order is the count of digits before the point, or minus the count of zeros right after
    // it: 123.4 has order 3 and 0.00123 has -2. The grammar checked in number() allows no leading
    // zeros, which would spoil the count.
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
        // Clamping at each digit keeps exponent * 10 well inside long long, however many digits
        // there are.
        for (const char c : digits) {
            exponent = std::min(kSaturated, exponent * 10 + (c - '0'));
        }
        exponent = negative ? -exponent : exponent;
    }
    // Doubles overflow near order 309 and underflow near -323, so the sign is enough: 1e400 gives
    // 1 + 400 and is too large, 0.001e-400 gives -2 - 400 and is too small.
    return order + exponent > 0;
}

// Four hexadecimal digits: one UTF-16 code unit.
bool hex_unit(std::string_view digits, unsigned &unit) noexcept {
    if (digits.size() < 4) {
        return false;
    }
    // "20AC" builds up as 0x2, 0x20, 0x20A, 0x20AC. After a false return the unit may hold part of
    // that, so it counts only on true.
    unit = 0;
    for (const char c : digits.substr(0, 4)) {
        const int digit = hex_value(c);
        if (digit < 0) {
            return false;
        }
        unit = unit << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

// How many bytes the UTF-8 sequence that starts with this byte needs, so no
// more are waited for than the character has.
constexpr std::size_t utf8_length_of_lead(int lead) noexcept {
    // This only sets how far to look ahead: a stray continuation byte gets 2, and
    // utf8_sequence_length is left to refuse it.
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xF0) {
        return 4;
    }
    return lead >= 0xE0 ? 3 : 2;
}

// Borrows the stream, which must outlive it. The methods for strings, arrays and objects expect
// their opening character to be next, as their callers have peeked at it.
class Reader {
  public:
    explicit Reader(ByteStream &in) noexcept : in_(in) {}

    bool value(JsonValue &out, std::size_t depth) {
        skip_space();
        switch (peek()) {
            case '{':
                // depth counts the containers already open around this value: at 999 one more may
                // open, at 1000 the bracket is refused before it is consumed. This check bounds
                // the recursion.
                return depth < kMaxJsonDepth && Object(out, depth + 1);
            case '[':
                return depth < kMaxJsonDepth && Array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) {
                    return false;
                }
                out = JsonValue(std::move(text));
                return true;
            }
            case 't':
                return literal("true", JsonValue(true), out);
            case 'f':
                return literal("false", JsonValue(false), out);
            case 'n':
                return literal("null", JsonValue(), out);
            default:
                return number(out);
        }
    }

    // Each item is read, bounded and handed on by itself, and dropped before
    // the next, so an array of any length takes the room of its largest item.
    bool items(const ItemSink &on_item) {
        skip_space();
        // White space goes first so that start_value() falls on the item's first byte. end_value()
        // follows a failed read as well, which keeps the two paired, and the sink sees complete
        // items only.
        const auto item = [&](std::size_t depth) {
            skip_space();
            JsonValue read;
            in_.start_value();
            const bool complete = value(read, depth);
            in_.end_value();
            return complete && on_item(read);
        };
        if (peek() != '[') {
            return item(0);
        }
        // Elements start at depth 1, because the outer array counts as a level even though no
        // JsonValue is built for it.
        return entries(']', [&] { return item(1); });
    }

  private:
    int peek() noexcept { return in_.peek(); }

    bool eat(char c) noexcept {
        if (peek() == c) {
            in_.skip(1);
            return true;
        }
        return false;
    }

    void skip_space() noexcept {
        while (eat(' ') || eat('\t') || eat('\n') || eat('\r')) {
        }
    }

    bool literal(std::string_view word, JsonValue value, JsonValue &out) noexcept {
        // The whole word is compared before a byte is skipped. What follows it is the caller's to
        // judge: in [truex] the x stands where a comma or bracket is due.
        if (in_.ahead(word.size()) != word) {
            return false;
        }
        in_.skip(word.size());
        out = std::move(value);
        return true;
    }

    // A number's text is kept as it is read, for from_chars.
    bool take(char c) {
        if (!eat(c)) {
            return false;
        }
        number_ += c;
        return true;
    }

    bool digits() {
        const std::size_t start = number_.size();
        for (int c = peek(); is_digit(c); c = peek()) {
            in_.skip(1);
            number_ += static_cast<char>(c);
        }
        return number_.size() > start;
    }

    bool number(JsonValue &out) {
        number_.clear();
        take('-');
        // A leading zero stands alone: of 012 just the 0 is taken, and an enclosing array or
        // object then refuses the 1.
        if (!take('0') && !(peek() >= '1' && peek() <= '9' && digits())) {
            return false;
        }
        if (take('.') && !digits()) {
            return false;
        }
        if (take('e') || take('E')) {
            if (!take('+')) {
                take('-');
            }
            if (!digits()) {
                return false;
            }
        }
        double value = 0;
        const char *last = number_.data() + number_.size();
        const auto [end, error] = std::from_chars(number_.data(), last, value);
        if (error == std::errc::result_out_of_range) {
            value = beyond_largest(number_) ? std::numeric_limits<double>::infinity() : 0.0;
            // The sign is put back last, so -1e400 becomes minus infinity and -1e-400 becomes
            // -0.0.
            value = number_.starts_with('-') ? -value : value;
        } else if (error != std::errc{} || end != last) {
            return false;
        }
        out = JsonValue(value);
        return true;
    }

    // After "\u": one code unit, or a surrogate pair written as two escapes.
    bool unicode_escape(std::string &out) {
        unsigned unit = 0;
        if (!hex_unit(in_.ahead(4), unit)) {
            return false;
        }
        in_.skip(4);
        // Looked at a step at a time, so nothing past the string is waited for.
        unsigned low = 0;
        if (is_high_surrogate(unit) && peek() == '\\' && in_.ahead(2) == "\\u" &&
            hex_unit(in_.ahead(6).substr(2), low) && is_low_surrogate(low)) {
            in_.skip(6);
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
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
        in_.skip(1);
        out += c;
        return true;
    }

    bool string(std::string &out) {
        in_.skip(1);  // the opening quote
        for (int c = peek(); c >= 0; c = peek()) {
            if (c == '"') {
                in_.skip(1);
                return true;
            }
            // JSON wants control characters escaped, so a raw one, even a tab or line end, fails
            // the string. 0x7F may stand as it is.
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                in_.skip(1);
                if (!escape(out)) {
                    return false;
                }
                continue;
            }
            const std::string_view sequence = in_.ahead(utf8_length_of_lead(c));
            const std::size_t length = utf8_sequence_length(sequence);
            // Zero covers malformed bytes as well as a character cut short by the end of the
            // input.
            if (length == 0) {
                return false;
            }
            out.append(sequence.substr(0, length));
            in_.skip(length);
        }
        return false;
    }

    // After the opening bracket: entries separated by commas, up to `close`.
    template <typename ReadEntry>
    bool entries(char close, ReadEntry read_entry) {
        in_.skip(1);
        skip_space();
        if (eat(close)) {
            return true;
        }
        // The empty container is dealt with above, so an entry must follow here and after each
        // comma: [1,] fails because ] starts no value.
        do {
            if (!read_entry()) {
                return false;
            }
            skip_space();
        } while (eat(','));
        return eat(close);
    }

    bool Array(JsonValue &out, std::size_t depth) {
        JsonValue::Array items;
        // The reference from emplace_back stays good while the element is read, since nested
        // arrays fill vectors of their own. out is set only once the closing bracket has been
        // seen.
        if (!entries(']', [&] { return value(items.emplace_back(), depth); })) {
            return false;
        }
        out = JsonValue(std::move(items));
        return true;
    }

    bool Object(JsonValue &out, std::size_t depth) {
        JsonValue::Object members;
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
        out = JsonValue(std::move(members));
        return true;
    }

    ByteStream &in_;
    std::string number_;
};

}  // namespace

bool read_json_items(ByteStream &in, const ItemSink &on_item) {
    return Reader(in).items(on_item);
}

}  // namespace quorvel::verify
