// What sealing and opening gift wraps share: the kinds of the layers, and the compact JSON of a
// layer that holds plaintext.
#pragma once

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "internal/secure.h"

namespace quorvel {

inline constexpr int kSealKind = 13;
inline constexpr int kGiftWrapKind = 1059;

struct WipingFree {
    void operator()(char *text) const noexcept {
        secure_wipe(text, std::strlen(text));
        std::free(text);
    }
};
// Printed JSON of a rumor or a seal, wiped before it is freed.
using WipedJsonText = std::unique_ptr<char, WipingFree>;

}  // namespace quorvel
