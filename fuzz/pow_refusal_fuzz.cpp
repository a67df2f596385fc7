// "pow:" refusals: whatever a relay writes, the difficulty read from it is one
// of its own figures, and at most 257.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "pow_refusal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char *>(data), size);
    const auto asked = quorvel::relay::asked_difficulty(message);
    if (asked) {
        const bool has_digit = std::ranges::any_of(
            message, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
        quorvel::fuzz::require(has_digit, "a difficulty comes from a figure in the text");
        quorvel::fuzz::require(*asked <= 257, "difficulty at most 257");
    }
    return 0;
}
