// Passphrases and mnemonics in the Unicode compatibility forms their standards hash: NFKD for
// BIP-39, NFKC for encrypted keys.
#pragma once

#include <string_view>

#include "internal/wiped.h"

namespace quorvel {

enum class UnicodeForm { nfkd, nfkc };

// A text in the given form. ASCII is its own form in both and is used in place, which also keeps
// English words and ASCII passphrases out of the Unicode tables, whose lookups would follow the
// secret characters. Other text is normalized into wiped heap bytes. Empty-handed for text that
// is not UTF-8 and when memory runs out.
class NormalizedText {
  public:
    NormalizedText(std::string_view text, UnicodeForm form) noexcept;

    explicit operator bool() const noexcept { return valid_; }
    std::string_view view() const noexcept { return text_; }

  private:
    bool normalize(std::string_view text, UnicodeForm form) noexcept;

    WipedHeapBuffer owned_;
    std::string_view text_;
    bool valid_ = false;
};

}  // namespace quorvel
