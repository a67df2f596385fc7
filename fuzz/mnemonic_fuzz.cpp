// Mnemonics: the word check against a plain model of it, and the NIP-06 key
// pair for every text that passes. The input is read two ways: as a text, and
// as word indexes that make a well-formed mnemonic.
#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "fuzz_support.h"

namespace {

using quorvel::fuzz::ByteReader;
using quorvel::fuzz::Key;
using quorvel::fuzz::MarkedBuffer;
using quorvel::fuzz::require;

bool listed(std::string_view word) {
    return std::any_of(std::begin(BIP39_WORDLIST), std::end(BIP39_WORDLIST),
                       [word](const char *entry) { return word == entry; });
}

// Spaces separate, only the first 1023 bytes count, every word must be listed.
bool model_valid(std::string_view text) {
    text = text.substr(0, 1023);
    std::size_t count = 0;
    std::size_t start = text.find_first_not_of(' ');
    while (start != std::string_view::npos) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (!listed(text.substr(start, end - start))) {
            return false;
        }
        ++count;
        start = text.find_first_not_of(' ', end);
    }
    return count == 12 || count == 15 || count == 18 || count == 21 || count == 24;
}

void check_derivation(const std::string &mnemonic, int account) {
    MarkedBuffer private_key(32);
    MarkedBuffer public_key(32);
    const int status = nostr_derive_keys_from_mnemonic(mnemonic.c_str(), account,
                                                       private_key.data(), public_key.data());
    // NIP-06 accounts are hardened indexes: 0 to 2^31 - 1.
    if (account < 0) {
        require(status == NOSTR_ERROR_INVALID_INPUT && private_key.untouched() &&
                    public_key.untouched(),
                "negative account refused, nothing written");
        return;
    }
    require(status == NOSTR_SUCCESS, "valid mnemonic derives");
    Key expected{};
    require(nostr_ec_public_key_from_private_key(private_key.data(), expected.data()) == 0 &&
                std::memcmp(expected.data(), public_key.data(), expected.size()) == 0,
            "derived public key belongs to the private key");
}

void check_text(const std::string &text, int account) {
    const int status = nostr_bip39_mnemonic_validate(text.c_str());
    require(status == 0 || status == -1, "validate status");
    require((status == 0) == model_valid(text), "validate agrees with the model");
    if (status == 0) {
        check_derivation(text, account);
        return;
    }
    MarkedBuffer private_key(32);
    MarkedBuffer public_key(32);
    require(nostr_derive_keys_from_mnemonic(text.c_str(), account, private_key.data(),
                                            public_key.data()) == NOSTR_ERROR_INVALID_INPUT &&
                private_key.untouched() && public_key.untouched(),
            "invalid mnemonic refused, nothing written");
}

// Words picked by 11-bit indexes, joined by runs of one to three spaces.
std::string words_from(ByteReader &reader) {
    static constexpr std::array<std::size_t, 5> kCounts = {12, 15, 18, 21, 24};
    const std::size_t count = kCounts[reader.byte() % kCounts.size()];
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t choice = reader.u32();
        if (i != 0) {
            text.append(1 + (choice >> 30), ' ');
        }
        text += BIP39_WORDLIST[choice % 2048];
    }
    return text;
}

// Entropy to words, and whether the words' count passes the check.
void check_entropy(ByteReader &reader) {
    const std::size_t length = reader.byte() % 20 + 14;
    const std::vector<unsigned char> entropy = reader.bytes(length);
    MarkedBuffer mnemonic(9 * 24);
    const int status =
        nostr_bip39_mnemonic_from_bytes(entropy.data(), entropy.size(), mnemonic.chars());
    if (entropy.size() < 16 || entropy.size() > 32) {
        require(status == -1 && mnemonic.untouched(), "entropy length refused");
        return;
    }
    require(status == 0, "entropy to words");
    const std::string text(mnemonic.chars());
    require((nostr_bip39_mnemonic_validate(text.c_str()) == 0) == model_valid(text),
            "generated words checked like any others");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::start_library();
    ByteReader reader(data, size);
    const auto account = static_cast<int>(reader.u32());
    // Each derivation costs a 2048-round PBKDF2: only some generated mnemonics take one.
    const bool derive_generated = (reader.byte() & 7) == 0;
    const std::string generated = words_from(reader);
    require(nostr_bip39_mnemonic_validate(generated.c_str()) == 0, "listed words validate");
    if (derive_generated) {
        check_derivation(generated, account);
    }
    check_entropy(reader);
    // The whole input as a text, with its first bytes read again as part of it.
    check_text(std::string(reinterpret_cast<const char *>(data), size).c_str(), account);
    return 0;
}
