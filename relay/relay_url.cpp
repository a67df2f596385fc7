#include "relay_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace quorvel::relay {
namespace {

constexpr std::uint32_t kMaxPort = 65535;

bool starts_with_scheme(std::string_view text, std::string_view scheme) {
    return text.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) {
               // The cast is needed because tolower is undefined for a negative char. Only text is
               // folded, so scheme must be passed in lower case.
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

bool valid_port(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first non-digit, so 80x fails the end test. A number too large for
    // 32 bits fails through error, and 0 and 70000 fail the range.
    return error == std::errc{} && end == digits.data() + digits.size() && value >= 1 &&
           value <= kMaxPort;
}

// A bracketed host is an IPv6 literal: hex digits, colons and an embedded IPv4's dots.
bool valid_ipv6_literal(std::string_view host) {
    return !host.empty() &&
           host.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
}

// Spaces and control characters would reach the handshake's request line and Host header.
bool printable_without_spaces(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7f;
    });
}

// Splits host[:port] or [v6]:port; false when it is malformed.
bool split_authority(std::string_view authority, RelayUrl &url) {
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = authority.substr(1, close - 1);
        if (!valid_ipv6_literal(host)) {
            return false;
        }
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            return false;
        }
        port = rest.empty() ? rest : rest.substr(1);
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty()) {
            return false;
        }
    }
    if (host.empty() || (!port.empty() && !valid_port(port))) {
        return false;
    }
    url.host = host;
    url.port = port.empty() ? (url.secure ? "443" : "80") : std::string(port);
    return true;
}

}  // namespace

std::optional<RelayUrl> parse_relay_url(std::string_view text) {
    RelayUrl url;
    url.text = text;
    if (!printable_without_spaces(text)) {
        return std::nullopt;
    }
    std::string_view rest;
    if (starts_with_scheme(text, "wss://")) {
        url.secure = true;
        rest = text.substr(6);
    } else if (starts_with_scheme(text, "ws://")) {
        rest = text.substr(5);
    } else {
        return std::nullopt;
    }
    // The fragment never leaves the client.
    rest = rest.substr(0, rest.find('#'));
    const std::size_t path_start = std::min(rest.find_first_of("/?"), rest.size());
    const std::string_view authority = rest.substr(0, path_start);
    if (authority.find('@') != std::string_view::npos || !split_authority(authority, url)) {
        return std::nullopt;
    }
    url.authority = authority;
    const std::string_view target = rest.substr(path_start);
    // A bare query still asks for the root.
    if (!target.starts_with('/')) {
        url.target.push_back('/');
    }
    url.target.append(target);
    return url;
}

}  // namespace quorvel::relay
