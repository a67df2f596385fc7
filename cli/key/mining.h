// quorvel-key mine: workers search from their own random starts until one finds a key of the
// pattern, the time runs out or a stop signal comes; and the tweak's text, as mine prints it for
// someone else's key and tweak reads it back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "options.h"

int mine_key(const KeyOptions &options);

struct KeyTweak {
    std::array<unsigned char, 32> tweak{};
    unsigned endomorphism_power = 0;
};

// 64 hex digits, then ":1" or ":2" when the endomorphism's power is not 0.
std::string tweak_text(const KeyTweak &tweak);
std::optional<KeyTweak> parse_tweak(std::string_view text);
