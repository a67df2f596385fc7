// Compile-time reverse tables for the lowercase alphabets that key texts use
// (hexadecimal, bech32), which read either letter case alike.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvel {

// Maps each character of alphabet, and the capital of each letter in it, to its
// position; every other byte below Size maps to absent.
template <std::size_t Size>
constexpr std::array<unsigned char, Size> make_alphabet_index(std::string_view alphabet,
                                                              unsigned char absent) {
    std::array<unsigned char, Size> index{};
    index.fill(absent);
    for (std::size_t position = 0; position < alphabet.size(); ++position) {
        const auto value = static_cast<unsigned char>(position);
        const auto c = static_cast<unsigned char>(alphabet[position]);
        index[c] = value;
        if (c >= 'a' && c <= 'z') {
            index[static_cast<std::size_t>(c - 'a' + 'A')] = value;
        }
    }
    return index;
}

}  // namespace quorvel
