#include "command.h"

#include <quorvel.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace quorvel::cli {

void report_error(const char *format, ...) noexcept {
    std::fputs("Error: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

namespace {

constexpr std::size_t kHexKeyDigits = 64;
constexpr std::string_view kNsecStart = "nsec1";

bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool starts_nsec(std::string_view text) noexcept {
    return text.size() >= kNsecStart.size() &&
           std::ranges::equal(text.substr(0, kNsecStart.size()), kNsecStart,
                              [](char a, char b) { return (a | 0x20) == b; });
}

// Where the first text that could be a private key begins, or the text's size.
std::size_t key_start(std::string_view text) noexcept {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_nsec(text.substr(i))) {
            return i;
        }
        run = is_hex_digit(text[i]) ? run + 1 : 0;
        if (run == kHexKeyDigits) {
            return i + 1 - run;
        }
    }
    return text.size();
}

}  // namespace

ShownText::ShownText(std::string_view text) noexcept : text_{} {
    constexpr std::string_view kCut = "…";
    const std::size_t equals = text.find('=');
    const std::size_t visible =
        std::min({equals == std::string_view::npos ? text.size() : equals + 1, key_start(text),
                  text_.size() - kCut.size() - 1});
    char *end = std::ranges::copy(text.substr(0, visible), text_.begin()).out;
    if (visible < text.size()) {
        std::ranges::copy(kCut, end);
    }
}

std::span<char *const> arguments(int argc, char **argv) noexcept {
    return {argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0};
}

bool is_decimal_digits(std::string_view text) noexcept {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> parse_whole_number(std::string_view text, std::uint32_t max) noexcept {
    // from_chars takes no sign or blank, so what is left is digits only.
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

LibrarySession::LibrarySession() noexcept : started_(nostr_init() == NOSTR_SUCCESS) {
    if (!started_) {
        report_error("Failed to initialize quorvel library");
    }
}

LibrarySession::~LibrarySession() {
    if (started_) {
        nostr_cleanup();
    }
}

}  // namespace quorvel::cli
