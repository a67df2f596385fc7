#include "terminal_text.h"

#include <array>
#include <cstdio>

#include "internal/utf8.h"

namespace quorvel::cli {
namespace {

constexpr unsigned kDelete = 0x7F;
constexpr unsigned kFirstC1 = 0x80;
constexpr unsigned kLastC1 = 0x9F;
constexpr unsigned kLineSeparator = 0x2028;
constexpr unsigned kParagraphSeparator = 0x2029;

// The short escapes JSON has for some controls, else none.
const char *short_escape(unsigned char byte) {
    switch (byte) {
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
    }
}

void append_formatted(std::string &out, const char *format, unsigned value) {
    std::array<char, 8> digits{};
    std::snprintf(digits.data(), digits.size(), format, value);
    out += digits.data();
}

// The code point of a well-formed sequence of two or three bytes, as far as
// the controls and separators that need it go.
unsigned code_point(std::string_view sequence) {
    const auto byte = [&sequence](std::size_t i) {
        return static_cast<unsigned char>(sequence[i]);
    };
    constexpr unsigned kPayload = 0x3F;
    if (sequence.size() == 2) {
        return (byte(0) & 0x1FU) << 6U | (byte(1) & kPayload);
    }
    if (sequence.size() == 3) {
        return (byte(0) & 0x0FU) << 12U | (byte(1) & kPayload) << 6U | (byte(2) & kPayload);
    }
    return 0;
}

bool is_shown_as_escape(unsigned point) {
    return (point >= kFirstC1 && point <= kLastC1) || point == kLineSeparator ||
           point == kParagraphSeparator;
}

}  // namespace

std::string escape_for_terminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0) {
            append_formatted(out, "\\x%02x", byte);
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        i += length;
        if (const char *escape = short_escape(byte)) {
            out += escape;
        } else if (byte < 0x20 || byte == kDelete) {
            append_formatted(out, "\\u%04x", byte);
        } else if (const unsigned point = code_point(sequence); is_shown_as_escape(point)) {
            append_formatted(out, "\\u%04x", point);
        } else {
            out += sequence;
        }
    }
    return out;
}

}  // namespace quorvel::cli
