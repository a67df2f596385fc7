// BIP-39 mnemonics over the English word list: entropy to words, the word
// check and the checksum check, and the seed of texts in NFKD.
#include <quorvel.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "internal/secure.h"
#include "internal/wiped.h"
#include "nostr_crypto/hd_keys.h"
#include "nostr_crypto/kdf.h"
#include "nostr_crypto/sha2.h"
#include "nostr_crypto/unicode_form.h"

namespace {

using quorvel::SecretArray;

constexpr std::size_t kMinEntropy = 16;
constexpr std::size_t kMaxEntropy = 32;
constexpr std::size_t kBitsPerWord = 11;
constexpr std::size_t kMaxWords = 24;
constexpr std::size_t kValidationWindow = 1023;
constexpr int kSeedIterations = 2048;
constexpr std::size_t kSeedSize = 64;
constexpr std::string_view kSaltPrefix = "mnemonic";

// Bits [first, first + 11) of the bit string, most significant bit first.
std::size_t word_index(const unsigned char *bits, std::size_t first) noexcept {
    std::size_t index = 0;
    for (std::size_t bit = first; bit < first + kBitsPerWord; ++bit) {
        const unsigned value = (static_cast<unsigned>(bits[bit / 8]) >> (7 - bit % 8)) & 1U;
        index = index << 1 | value;
    }
    return index;
}

constexpr std::size_t kLongestWord = 8;

// The words of a mnemonic are secret: each is compared with every listed word,
// byte for byte up to the longest length, so the time tells neither which word
// it is nor how close to one. Only the lengths, public already, steer branches.
struct WordLookup {
    bool listed = false;
    std::size_t index = 0;
};

WordLookup look_up_word(std::string_view word) noexcept {
    if (word.size() > kLongestWord) {
        return {};
    }
    unsigned found = 0;
    std::size_t index = 0;
    for (std::size_t i = 0; i < std::size(BIP39_WORDLIST); ++i) {
        const char *listed = BIP39_WORDLIST[i];
        const std::size_t listed_length = std::strlen(listed);
        unsigned difference = 0;
        for (std::size_t k = 0; k < kLongestWord; ++k) {
            const auto ours = static_cast<unsigned char>(k < word.size() ? word[k] : '\0');
            const auto theirs = static_cast<unsigned char>(k < listed_length ? listed[k] : '\0');
            difference |= static_cast<unsigned>(ours ^ theirs);
        }
        const unsigned equal = ((difference | (0U - difference)) >> 31) ^ 1U;
        found |= equal;
        index |= i & (std::size_t{0} - equal);
    }
    return {found != 0, index};
}

// Writes the word's 11 bits at bit `first`, most significant bit first.
void put_word_bits(unsigned char *bits, std::size_t first, std::size_t index) noexcept {
    for (std::size_t bit = 0; bit < kBitsPerWord; ++bit) {
        const auto value = static_cast<unsigned>(index >> (kBitsPerWord - 1 - bit) & 1U);
        const std::size_t at = first + bit;
        bits[at / 8] = static_cast<unsigned char>(bits[at / 8] | value << (7 - at % 8));
    }
}

// Looks up each space-separated word of the mnemonic's first kValidationWindow bytes, in place (a
// copy would be one more secret to wipe), and hands it to on_word; `count` is the number of words
// taken. False at the first word that is not listed or that on_word refuses.
template <typename OnWord>
bool read_words(const char *mnemonic, std::size_t &count, OnWord on_word) noexcept {
    const std::string_view text(mnemonic, strnlen(mnemonic, kValidationWindow));
    count = 0;
    for (std::size_t start = text.find_first_not_of(' '); start != std::string_view::npos;) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const WordLookup word = look_up_word(text.substr(start, end - start));
        if (!word.listed || !on_word(word)) {
            return false;
        }
        ++count;
        start = text.find_first_not_of(' ', end);
    }
    return true;
}

bool is_valid_word_count(std::size_t count) noexcept {
    return count == 12 || count == 15 || count == 18 || count == 21 || count == 24;
}

}  // namespace

namespace quorvel {

bool mnemonic_from_entropy(std::span<const unsigned char> entropy, char *mnemonic) noexcept {
    if (entropy.size() < kMinEntropy || entropy.size() > kMaxEntropy) {
        return false;
    }
    const std::size_t checksum_bits = entropy.size() / 4;
    const std::size_t word_count = (8 * entropy.size() + checksum_bits) / kBitsPerWord;

    // At most 8 checksum bits: the first digest byte completes the bit string.
    SecretArray<kMaxEntropy> digest;
    sha2_hash<Sha256>(entropy.data(), entropy.size(), digest.data());
    SecretArray<kMaxEntropy + 1> bits;
    std::memcpy(bits.data(), entropy.data(), entropy.size());
    bits[entropy.size()] = digest[0];

    char *out = mnemonic;
    for (std::size_t word = 0; word < word_count; ++word) {
        if (word != 0) {
            *out++ = ' ';
        }
        const char *text = BIP39_WORDLIST[word_index(bits.data(), word * kBitsPerWord)];
        const std::size_t length = std::strlen(text);
        std::memcpy(out, text, length);
        out += length;
    }
    *out = '\0';
    return true;
}

bool mnemonic_listed(const char *mnemonic) noexcept {
    std::size_t count = 0;
    const bool listed = read_words(mnemonic, count, [](const WordLookup &) { return true; });
    return listed && is_valid_word_count(count);
}

bool mnemonic_seed(const char *mnemonic, const char *passphrase,
                   std::span<unsigned char, kSeedSize> seed) noexcept {
    const NormalizedText password(mnemonic, UnicodeForm::nfkd);
    const NormalizedText phrase(passphrase != nullptr ? passphrase : "", UnicodeForm::nfkd);
    if (!password || !phrase || phrase.view().size() > SIZE_MAX - kSaltPrefix.size()) {
        return false;
    }
    WipedHeapBuffer salt(kSaltPrefix.size() + phrase.view().size());
    if (!salt) {
        return false;
    }
    std::memcpy(salt.data(), kSaltPrefix.data(), kSaltPrefix.size());
    std::ranges::copy(phrase.view(), salt.chars() + kSaltPrefix.size());
    const auto *password_bytes = reinterpret_cast<const unsigned char *>(password.view().data());
    return pbkdf2_hmac_sha512(password_bytes, password.view().size(), salt.data(), salt.size(),
                              kSeedIterations, seed.data(), seed.size());
}

}  // namespace quorvel

int nostr_bip39_mnemonic_from_bytes(const unsigned char *entropy, size_t entropy_len,
                                    char *mnemonic) {
    const bool present = entropy != nullptr && mnemonic != nullptr;
    return present && quorvel::mnemonic_from_entropy({entropy, entropy_len}, mnemonic) ? 0 : -1;
}

int nostr_bip39_mnemonic_validate(const char *mnemonic) {
    return mnemonic != nullptr && quorvel::mnemonic_listed(mnemonic) ? 0 : -1;
}

int nostr_bip39_mnemonic_check(const char *mnemonic) {
    if (mnemonic == nullptr) {
        return -1;
    }
    // 24 words of 11 bits: 32 bytes of entropy and one checksum byte.
    SecretArray<kMaxEntropy + 1> bits;
    std::size_t count = 0;
    const bool listed = read_words(mnemonic, count, [&bits, &count](const WordLookup &word) {
        if (count == kMaxWords) {
            return false;
        }
        put_word_bits(bits.data(), count * kBitsPerWord, word.index);
        return true;
    });
    if (!listed || !is_valid_word_count(count)) {
        return -1;
    }
    // Per 3 words, 32 bits of entropy and 1 of checksum.
    const std::size_t entropy_len = count / 3 * 4;
    const auto checksum_bits = static_cast<unsigned>(count / 3);
    SecretArray<kMaxEntropy> digest;
    quorvel::sha2_hash<quorvel::Sha256>(bits.data(), entropy_len, digest.data());
    const unsigned shift = 8 - checksum_bits;
    const unsigned difference = static_cast<unsigned>(bits[entropy_len] >> shift) ^
                                static_cast<unsigned>(digest[0] >> shift);
    return difference == 0 ? 0 : -1;
}

int nostr_bip39_mnemonic_to_seed(const char *mnemonic, const char *passphrase, unsigned char *seed,
                                 size_t seed_len) {
    const bool present = seed != nullptr && mnemonic != nullptr && seed_len == kSeedSize;
    return present && quorvel::mnemonic_seed(mnemonic, passphrase,
                                             std::span<unsigned char, kSeedSize>(seed, kSeedSize))
               ? 0
               : -1;
}
