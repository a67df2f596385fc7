// A relay's address: a ws:// or wss:// URL taken apart for connecting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::relay {

struct RelayUrl {
    std::string text;     // as given, for the lines that report on the relay
    bool secure = false;  // wss: TLS under the WebSocket
    std::string host;     // name or address, without the brackets of an IPv6 one
    std::string port;     // digits; 80 or 443 when the URL names none
    std::string target;   // path and query, "/" when empty
    // The Host header: the authority as the URL spells it.
    std::string authority;
};

// The parts of a ws:// or wss:// URL; nullopt for anything else (another
// scheme, no host, a port that is not 1 to 65535, user information).
std::optional<RelayUrl> parse_relay_url(std::string_view text);

}  // namespace quorvel::relay
