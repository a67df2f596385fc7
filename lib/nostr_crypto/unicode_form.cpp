#include "nostr_crypto/unicode_form.h"

#include <utf8proc.h>

#include <cstdint>

namespace quorvel {
namespace {

// Every byte is looked at, whatever the first ones are: a mnemonic's words
// are all ASCII, and whether they are tells nothing about them.
bool is_ascii(std::string_view text) noexcept {
    unsigned bits = 0;
    for (const char c : text) {
        bits |= static_cast<unsigned char>(c);
    }
    return (bits & 0x80U) == 0;
}

utf8proc_option_t options_of(UnicodeForm form) noexcept {
    const int composition = form == UnicodeForm::nfkc ? UTF8PROC_COMPOSE : UTF8PROC_DECOMPOSE;
    return static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | composition);
}

}  // namespace

NormalizedText::NormalizedText(std::string_view text, UnicodeForm form) noexcept {
    if (is_ascii(text)) {
        text_ = text;
        valid_ = true;
    } else {
        valid_ = normalize(text, form);
    }
}

// The decomposed code points go into the buffer, then their UTF-8 (composed again for NFKC) over
// them, which takes at most as many bytes, and a NUL.
bool NormalizedText::normalize(std::string_view text, UnicodeForm form) noexcept {
    const utf8proc_option_t options = options_of(form);
    const auto *bytes = reinterpret_cast<const utf8proc_uint8_t *>(text.data());
    const auto length = static_cast<utf8proc_ssize_t>(text.size());
    const utf8proc_ssize_t count = utf8proc_decompose(bytes, length, nullptr, 0, options);
    if (count < 0 || static_cast<std::size_t>(count) > (SIZE_MAX - 1) / sizeof(utf8proc_int32_t)) {
        return false;
    }
    owned_ = WipedHeapBuffer(static_cast<std::size_t>(count) * sizeof(utf8proc_int32_t) + 1);
    if (!owned_) {
        return false;
    }
    // malloc's alignment suits any type.
    auto *points = reinterpret_cast<utf8proc_int32_t *>(owned_.data());
    if (utf8proc_decompose(bytes, length, points, count, options) != count) {
        return false;
    }
    const utf8proc_ssize_t encoded = utf8proc_reencode(points, count, options);
    if (encoded < 0) {
        return false;
    }
    text_ = std::string_view(owned_.chars(), static_cast<std::size_t>(encoded));
    return true;
}

}  // namespace quorvel
