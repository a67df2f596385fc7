#include "pow_refusal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace quorvel::relay {
namespace {

// No id has more than 256 leading zero bits: any larger figure asks as much as 257.
constexpr unsigned kBeyondAnyId = 257;
// Words allowed between a need word and its figure: "minimum is 16", "requires a difficulty of 16".
constexpr int kMaxFillerWords = 3;
// Words looked back over for the event's own figure: "has difficulty 9".
constexpr std::size_t kOwnLookBack = 2;
// A hex string this long, or one elided with an ellipsis, is an id, not a figure.
constexpr std::size_t kMinHexLength = 8;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

struct Token {
    enum class Type { word, figure, hex, less_than_sign, clause_end };
    Type type;
    std::string word;  // lower case
    unsigned value = 0;
    bool before_parenthesis = false;  // a figure right before ')'
};
using Tokens = std::vector<Token>;

// The cast is needed because isdigit is undefined for negative char values other than EOF.
bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The chunk less any ellipses, and whether it had one.
std::pair<std::string, bool> without_ellipses(std::string_view chunk) {
    std::string rest;
    bool elided = false;
    for (std::size_t i = 0; i < chunk.size();) {
        if (chunk.substr(i).starts_with(kEllipsis) || chunk.substr(i).starts_with("...")) {
            elided = true;
            i += chunk.substr(i).starts_with("...") ? 3 : kEllipsis.size();
        } else {
            rest += chunk[i++];
        }
    }
    return {rest, elided};
}

std::string_view trim_punctuation(std::string_view chunk) {
    constexpr std::string_view kPunctuation = ",;:!?()[]\"'";
    while (!chunk.empty() && kPunctuation.find(chunk.front()) != std::string_view::npos) {
        chunk.remove_prefix(1);
    }
    while (!chunk.empty() && (kPunctuation.find(chunk.back()) != std::string_view::npos ||
                              (chunk.back() == '.' && !chunk.ends_with("...")))) {
        chunk.remove_suffix(1);
    }
    return chunk;
}

// An event id or a key, whole or elided: "007b42…995".
bool is_hex_string(std::string_view chunk) {
    const auto [rest, elided] = without_ellipses(trim_punctuation(chunk));
    const bool all_hex = !rest.empty() && std::ranges::all_of(rest, [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    const bool has_digit = std::ranges::any_of(rest, is_digit);
    const bool has_letter = std::ranges::any_of(rest, is_letter);
    return all_hex && has_digit && (elided || (has_letter && rest.size() >= kMinHexLength));
}

std::size_t read_figure(std::string_view chunk, std::size_t at, Tokens &tokens) {
    Token figure{Token::Type::figure, {}, 0, false};
    for (; at < chunk.size() && is_digit(chunk[at]); ++at) {
        figure.value =
            std::min(figure.value * 10 + static_cast<unsigned>(chunk[at] - '0'), kBeyondAnyId);
    }
    figure.before_parenthesis = at < chunk.size() && chunk[at] == ')';
    tokens.push_back(figure);
    return at;
}

std::size_t read_word(std::string_view chunk, std::size_t at, Tokens &tokens) {
    Token word{Token::Type::word, {}, 0, false};
    for (; at < chunk.size() && is_letter(chunk[at]); ++at) {
        word.word += static_cast<char>(std::tolower(static_cast<unsigned char>(chunk[at])));
    }
    tokens.push_back(word);
    return at;
}

void read_chunk(std::string_view chunk, Tokens &tokens) {
    if (is_hex_string(chunk)) {
        tokens.push_back({Token::Type::hex, {}, 0, false});
        chunk = chunk.substr(chunk.find_last_not_of(",;.") + 1);
    }
    for (std::size_t i = 0; i < chunk.size();) {
        const char c = chunk[i];
        if (is_digit(c)) {
            i = read_figure(chunk, i, tokens);
        } else if (is_letter(c)) {
            i = read_word(chunk, i, tokens);
        } else {
            if (c == '<') {
                tokens.push_back({Token::Type::less_than_sign, {}, 0, false});
            } else if (c == ',' || c == ';' || c == '.') {
                tokens.push_back({Token::Type::clause_end, {}, 0, false});
            }
            ++i;
        }
    }
}

Tokens tokens_of(std::string_view text) {
    Tokens tokens;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = std::min(text.find_first_of(" \t", i), text.size());
        read_chunk(text.substr(i, end - i), tokens);
        i = end + 1;
    }
    return tokens;
}

bool is_word(const Tokens &tokens, std::size_t i, std::initializer_list<std::string_view> words) {
    return i < tokens.size() && tokens[i].type == Token::Type::word &&
           std::ranges::find(words, tokens[i].word) != words.end();
}

bool is_need_word(const Tokens &tokens, std::size_t i) {
    if (tokens[i].type == Token::Type::less_than_sign) {
        return true;
    }
    return is_word(tokens, i,
                   {"need", "needs", "needed", "require", "requires", "required", "minimum", "min",
                    "target", "want", "wants", "wanted"}) ||
           (i > 0 && is_word(tokens, i, {"than"}) && is_word(tokens, i - 1, {"less"})) ||
           (i > 0 && is_word(tokens, i, {"least"}) && is_word(tokens, i - 1, {"at"}));
}

// The figure a need word at i leads to: the next one, a few words on at most.
std::optional<unsigned> figure_after(const Tokens &tokens, std::size_t i) {
    int fillers = 0;
    for (std::size_t j = i + 1; j < tokens.size(); ++j) {
        if (tokens[j].type == Token::Type::figure) {
            return tokens[j].value;
        }
        if (tokens[j].type != Token::Type::word || ++fillers > kMaxFillerWords) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The token after a figure at i, past a "bit" or "bits" that follows it.
std::size_t after_unit(const Tokens &tokens, std::size_t i) {
    return is_word(tokens, i + 1, {"bit", "bits"}) ? i + 2 : i + 1;
}

// "16 bits needed", "(difficulty 16)".
bool is_need_figure(const Tokens &tokens, std::size_t i) {
    return is_word(tokens, after_unit(tokens, i), {"needed", "required", "minimum"}) ||
           (tokens[i].before_parenthesis && i > 0 && is_word(tokens, i - 1, {"difficulty"}));
}

// "got 8", "has difficulty 9", "9 bits of work".
bool is_own_figure(const Tokens &tokens, std::size_t i) {
    const std::size_t next = after_unit(tokens, i);
    if (is_word(tokens, next, {"of"}) && is_word(tokens, next + 1, {"work"})) {
        return true;
    }
    for (std::size_t back = 1; back <= kOwnLookBack && back <= i; ++back) {
        if (tokens[i - back].type != Token::Type::word) {
            return false;
        }
        if (is_word(tokens, i - back, {"got", "has", "have", "had", "only"})) {
            return true;
        }
    }
    return false;
}

std::optional<unsigned> need_of(const Tokens &tokens) {
    std::optional<unsigned> need;
    const auto raise = [&need](unsigned value) { need = std::max(need.value_or(0), value); };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (is_need_word(tokens, i)) {
            if (const auto figure = figure_after(tokens, i)) {
                raise(*figure);
            }
        } else if (tokens[i].type == Token::Type::figure && is_need_figure(tokens, i)) {
            raise(tokens[i].value);
        }
    }
    if (need) {
        return need;
    }
    // No figure is named the need: it is the one left that is not the event's own.
    std::vector<unsigned> left;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type == Token::Type::figure && !is_own_figure(tokens, i)) {
            left.push_back(tokens[i].value);
        }
    }
    return left.size() == 1 ? std::optional(left.front()) : std::nullopt;
}

}  // namespace

std::optional<PowRefusal> read_pow_refusal(std::string_view message) {
    constexpr std::string_view kPrefix = "pow:";
    const bool about_key = message.find("pubkey") != std::string_view::npos &&
                           message.find("pow") != std::string_view::npos;
    if (!message.starts_with(kPrefix) && !about_key) {
        return std::nullopt;
    }
    const std::string_view reason =
        message.starts_with(kPrefix) ? message.substr(kPrefix.size()) : message;
    return PowRefusal{about_key, need_of(tokens_of(reason))};
}

}  // namespace quorvel::relay
