// Strict UTF-8, as JSON text must be: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF, no sequence cut short.
#pragma once

#include <string_view>

namespace quorvel {

bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace quorvel
