/*
 * Builds the exact text whose SHA-256 is a NIP-01 id, appending each field in turn to one string.
 * Escapes and number forms must match JSON.stringify byte for byte, since a single different
 * character changes the hash. The fields are taken as already checked: tags and their entries are
 * dereferenced as arrays and strings, and numbers must satisfy is_serializable_integer.
 */
#include "id_serialization.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorvel::verify {
namespace {

// Up to this magnitude a double holds each integer exactly; beyond it, neighbouring integers start
// to share one value.
constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

constexpr std::array<char, 16> kLowerHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// JSON.stringify's two-character escapes; '\0' for the rest.
constexpr char short_escape(unsigned char c) noexcept {
    switch (c) {
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        case '"':
            return '"';
        case '\\':
            return '\\';
        default:
            return '\0';
    }
}

void append_unit_escape(std::string &out, unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kLowerHex[(unit >> shift) & 0xF];
    }
}

// A lone surrogate, kept by the reader as its three-byte form (ED A0..BF xx).
bool is_kept_surrogate(std::string_view text, std::size_t i) noexcept {
    // The second byte sets surrogates apart: ED 80..9F begins ordinary characters up to U+D7FF,
    // and the mask accepts only A0..BF.
    return i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xED &&
           (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0;
}

void append_string(std::string &out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (const char escape = short_escape(c); escape != '\0') {
            out += '\\';
            out += escape;
        } else if (c < 0x20) {
            append_unit_escape(out, c);
        } else if (is_kept_surrogate(text, i)) {
            // JSON.stringify escapes a lone surrogate, and the hash covers that text.
            const auto next = [&text](std::size_t at) {
                return static_cast<unsigned>(static_cast<unsigned char>(text[at]) & 0x3F);
            };
            append_unit_escape(out, 0xD000 | next(i + 1) << 6 | next(i + 2));
            i += 2;
        } else {
            // Other bytes, including those of multi-byte UTF-8 characters, go out unchanged.
            out += text[i];
        }
    }
    out += '"';
}

void append_integer(std::string &out, double value) {
    // -0 becomes 0, as JS writes it.
    std::array<char, 24> digits{};
    // The cast is defined because the value is within 2^53, and the longest result, a sign and 16
    // digits, fits in the array.
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                            static_cast<std::int64_t>(value));
    out.append(digits.data(), end);
}

}  // namespace

bool is_serializable_integer(double value) noexcept {
    // NaN fails the first test, as it equals nothing; infinity passes that one and fails the
    // second.
    return std::trunc(value) == value && std::fabs(value) <= kMaxExactInteger;
}

std::string id_serialization(const IdFields &fields) {
    std::string out = "[0,";
    append_string(out, fields.pubkey);
    out += ',';
    append_integer(out, fields.created_at);
    out += ',';
    append_integer(out, fields.kind);
    out += ",[";
    // Tags e,x and p,y come out as [["e","x"],["p","y"]], and an empty list as [].
    for (std::size_t t = 0; t < fields.tags.size(); ++t) {
        out += t == 0 ? "[" : ",[";
        const JsonValue::Array &tag = *fields.tags[t].as_array();
        for (std::size_t e = 0; e < tag.size(); ++e) {
            if (e != 0) {
                out += ',';
            }
            append_string(out, *tag[e].as_string());
        }
        out += ']';
    }
    out += "],";
    append_string(out, fields.content);
    out += ']';
    return out;
}

}  // namespace quorvel::verify
