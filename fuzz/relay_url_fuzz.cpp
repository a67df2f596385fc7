// Relay URLs: what parses names a host and a port from 1 to 65535, and the
// parts written back as a URL parse to the same parts.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "relay_url.h"

namespace {

using quorvel::fuzz::require;

unsigned port_number(const std::string &digits) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc{} && end == digits.data() + digits.size() ? value : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto url = quorvel::relay::parse_relay_url(text);
    if (!url) {
        return 0;
    }
    require(url->text == text, "the URL keeps its text");
    require(!url->host.empty(), "a host");
    const unsigned port = port_number(url->port);
    require(port >= 1 && port <= 65535, "a port from 1 to 65535");
    require(url->target.starts_with('/'), "a target from the root");
    require(url->authority.find('@') == std::string::npos, "no user information");
    require(url->target.find('#') == std::string::npos, "no fragment sent");

    const std::string again_text =
        std::string(url->secure ? "wss://" : "ws://") + url->authority + url->target;
    const auto again = quorvel::relay::parse_relay_url(again_text);
    require(again.has_value(), "the parts parse again");
    require(again->secure == url->secure && again->host == url->host && again->port == url->port &&
                again->target == url->target && again->authority == url->authority,
            "the parts parse to themselves");
    return 0;
}
