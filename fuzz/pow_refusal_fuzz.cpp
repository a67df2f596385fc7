// "pow:" refusals: whatever a relay writes, a refusal is read only from the
// texts the reader takes, one about the key names it, and the need read from
// it is one of its own figures, at most 257.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "pow_refusal.h"

namespace {

using quorvel::fuzz::require;

constexpr unsigned kBeyondAnyId = 257;

bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Whether a run of digits in the text reads as value, saturated as the reader saturates it.
bool has_figure(std::string_view text, unsigned value) {
    for (std::size_t at = 0; at < text.size();) {
        if (!is_digit(text[at])) {
            ++at;
            continue;
        }
        unsigned figure = 0;
        for (; at < text.size() && is_digit(text[at]); ++at) {
            figure = std::min(figure * 10 + static_cast<unsigned>(text[at] - '0'), kBeyondAnyId);
        }
        if (figure == value) {
            return true;
        }
    }
    return false;
}

bool holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char *>(data), size);
    const auto refusal = quorvel::relay::read_pow_refusal(message);
    const bool taken =
        message.starts_with("pow:") || (holds(message, "pubkey") && holds(message, "pow"));
    require(refusal.has_value() == taken, "a refusal is read from the texts taken, and only those");
    if (!refusal) {
        return 0;
    }
    require(!refusal->about_key || holds(message, "pubkey"), "a refusal about the key names it");
    if (refusal->need) {
        require(*refusal->need <= kBeyondAnyId, "a need of at most 257");
        require(has_figure(message, *refusal->need), "the need is a figure of the text");
    }
    return 0;
}
