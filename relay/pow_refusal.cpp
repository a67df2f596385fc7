/*
 * Pulls the demanded difficulty out of a relay's free-form refusal. The message is first scanned
 * into a list of its numbers with their positions, then several wordings are tried in turn and the
 * first match wins. The positions index the message itself, so the helpers need the same text the
 * list was made from.
 */
#include "pow_refusal.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace quorvel::relay {
namespace {

// No id has more than 256 leading zero bits: any larger number asks as much as 257.
constexpr unsigned kBeyondAnyId = 257;

struct NumberRun {
    std::size_t begin;
    std::size_t end;
    unsigned value;
};

// The cast is needed because isdigit is undefined for negative char values other than EOF.
bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

std::vector<NumberRun> numbers_in(std::string_view text) {
    std::vector<NumberRun> numbers;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        NumberRun run{i, i, 0};
        for (; run.end < text.size() && is_digit(text[run.end]); ++run.end) {
            // Capping at every digit keeps the product from overflowing: "99999" goes 9, 99, 257,
            // 257, 257.
            run.value =
                std::min(run.value * 10 + static_cast<unsigned>(text[run.end] - '0'), kBeyondAnyId);
        }
        numbers.push_back(run);
        i = run.end;
    }
    return numbers;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    return at;
}

// The number that starts right after the marker (blanks between allowed).
std::optional<unsigned> number_after(std::string_view text, std::string_view marker,
                                     const std::vector<NumberRun> &numbers) {
    // Only the first occurrence of the marker counts; if no number starts there, the caller tries
    // its next wording.
    const std::size_t found = text.find(marker);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = skip_blanks(text, found + marker.size());
    for (const NumberRun &run : numbers) {
        if (run.begin == start) {
            return run.value;
        }
    }
    return std::nullopt;
}

// The number that ends right before "bits" (blanks between allowed).
std::optional<unsigned> number_before_bits(std::string_view text,
                                           const std::vector<NumberRun> &numbers) {
    for (const NumberRun &run : numbers) {
        if (text.substr(skip_blanks(text, run.end)).starts_with("bits")) {
            return run.value;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<unsigned> asked_difficulty(std::string_view message) {
    if (!message.starts_with("pow:")) {
        return std::nullopt;
    }
    const std::vector<NumberRun> numbers = numbers_in(message);
    if (numbers.empty()) {
        return std::nullopt;
    }
    // In "pow: 12 bits is less than 20 bits" this yields 20; looking for "bits" first would yield
    // 12.
    if (auto asked = number_after(message, "less than", numbers)) {
        return asked;
    }
    if (auto asked = number_after(message, "<", numbers)) {
        return asked;
    }
    if (auto asked = number_before_bits(message, numbers)) {
        return asked;
    }
    // The list is not empty here, so the result can be dereferenced. "pow: got 8, need 20" gets
    // this far and gives 20.
    return std::max_element(
               numbers.begin(), numbers.end(),
               [](const NumberRun &a, const NumberRun &b) { return a.value < b.value; })
        ->value;
}

}  // namespace quorvel::relay
