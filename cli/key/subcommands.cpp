#include "subcommands.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "entities.h"
#include "input.h"
#include "internal/secure.h"
#include "key_bytes.h"
#include "key_input.h"
#include "key_json.h"
#include "mining.h"
#include "output.h"
#include "passphrase.h"
#include "secret_text.h"

namespace {

using quorvel::SecretArray;
using quorvel::cli::chars;
using quorvel::cli::InputText;
using quorvel::cli::PassphraseText;
using quorvel::cli::PrivateKey;
using quorvel::cli::PublicKey;
using quorvel::cli::report_error;
using quorvel::cli::SecretJson;

// Keys and mnemonics are a few hundred bytes at most.
constexpr std::size_t kMaxInput = 4096;
// What nostr_generate_mnemonic_and_keys_with_passphrase asks for.
constexpr std::size_t kMnemonicBuffer = 256;

// The input without its surrounding white space, NUL-terminated; empty after
// the failure has been reported.
std::string_view read_trimmed(const KeyOptions &options, InputText &text,
                              std::size_t limit = kMaxInput) {
    if (!quorvel::cli::read_text_input(options.input, limit, text)) {
        return {};
    }
    const std::string_view trimmed = text.trim();
    if (trimmed.empty()) {
        report_error("No input received");
    }
    return trimmed;
}

// Hex, an nsec, or an ncryptsec under the passphrase the options name or the one typed.
bool decode_private_key(const char *text, const KeyOptions &options, PrivateKey &key) {
    if (quorvel::cli::is_ncryptsec(text)) {
        return quorvel::cli::decrypt_private_key(text, "the input", options.passphrase_path, key);
    }
    switch (nostr_decode_nsec(text, key.data())) {
        case NOSTR_SUCCESS:
            return true;
        case NOSTR_ERROR_CRYPTO_FAILED:
            report_error("Private key out of range");
            return false;
        default:
            report_error(quorvel::cli::has_bad_checksum(text) ? "Invalid nsec: bad checksum"
                                                              : "Invalid private key format");
            return false;
    }
}

// An x-only public key is just an x coordinate, and about half of all 32-byte values belong to no
// curve point, so the right length and digits do not make a key usable.
bool is_curve_point(const unsigned char *x32) {
    if (!quorvel::cli::xonly_point(x32)) {
        report_error("Public key is not on the curve");
        return false;
    }
    return true;
}

bool public_key_of(const PrivateKey &seckey, PublicKey &pubkey) {
    // Used for keys that arrive as text; generate and derive get the public half from the library
    // together with the private one.
    if (nostr_ec_public_key_from_private_key(seckey.data(), pubkey.data()) != 0) {
        report_error("Public key derivation failed");
        return false;
    }
    return true;
}

// The passphrase named by the options, or the empty one; false after reporting.
bool options_passphrase(const KeyOptions &options, PassphraseText &passphrase) {
    // Set first, so that without a path the passphrase is the empty string, which BIP-39 treats
    // the same as having none.
    passphrase[0] = '\0';
    return options.passphrase_path == nullptr ||
           quorvel::cli::read_passphrase(options.passphrase_path, passphrase);
}

int generate(const KeyOptions &options) {
    PrivateKey seckey;
    PublicKey pubkey{};
    SecretArray<kMnemonicBuffer> mnemonic;
    PassphraseText passphrase;
    // Without --mnemonic this just leaves the passphrase empty, since parse_key_options refuses
    // --passphrase-file in that case.
    if (!options_passphrase(options, passphrase)) {
        return EXIT_FAILURE;
    }
    const std::int32_t account = options.account.value_or(0);
    const int status = options.with_mnemonic
                           ? nostr_generate_mnemonic_and_keys_with_passphrase(
                                 chars(mnemonic), mnemonic.size(), chars(passphrase), account,
                                 seckey.data(), pubkey.data())
                           : nostr_generate_keypair(seckey.data(), pubkey.data());
    if (status != NOSTR_SUCCESS) {
        report_error("Key generation failed: %s", nostr_strerror(status));
        return EXIT_FAILURE;
    }
    SecretJson json = key_pair_json(seckey.data(), pubkey.data());
    // A failed addition drops the whole object, keys included. print_key_json then reports the
    // null, and no pair is printed without the mnemonic that was asked for.
    if (json && options.with_mnemonic &&
        (cJSON_AddStringToObject(json.get(), "mnemonic", chars(mnemonic)) == nullptr ||
         cJSON_AddNumberToObject(json.get(), "account", account) == nullptr)) {
        json.reset();
    }
    return print_key_json(json);
}

int show_public(const KeyOptions &options) {
    InputText text;
    const std::string_view input = read_trimmed(options, text);
    PrivateKey seckey;
    PublicKey pubkey{};
    // The order matters: a failed read gives a view whose data() is null, so the empty test must
    // come before decode_private_key, and the public key needs the decoded private one.
    if (input.empty() || !decode_private_key(input.data(), options, seckey) ||
        !public_key_of(seckey, pubkey)) {
        return EXIT_FAILURE;
    }
    return print_key_json(public_key_json(pubkey.data()));
}

// A new passphrase: the file's, or typed twice alike, since a typing error would lock the key
// away for good.
bool new_passphrase(const KeyOptions &options, PassphraseText &passphrase) {
    if (options.passphrase_path != nullptr) {
        return quorvel::cli::read_passphrase(options.passphrase_path, passphrase);
    }
    // The repeated text is as secret as the first, so it gets the same type of buffer.
    PassphraseText again;
    if (!quorvel::cli::ask_passphrase("New passphrase: ", passphrase) ||
        !quorvel::cli::ask_passphrase("The same again: ", again)) {
        return false;
    }
    if (std::strcmp(chars(passphrase), chars(again)) != 0) {
        report_error("The two passphrases differ");
        return false;
    }
    return true;
}

int encrypt(const KeyOptions &options) {
    InputText text;
    const std::string_view input = read_trimmed(options, text);
    if (input.empty()) {
        return EXIT_FAILURE;
    }
    // Tested before decoding, because decode_private_key would accept an ncryptsec, decrypt it and
    // let the key be encrypted anew.
    if (quorvel::cli::is_ncryptsec(input)) {
        report_error("The key is encrypted already");
        return EXIT_FAILURE;
    }
    PrivateKey seckey;
    PassphraseText passphrase;
    // The key is decoded first, so a malformed one is refused before a new passphrase has to be
    // typed.
    if (!decode_private_key(input.data(), options, seckey) ||
        !new_passphrase(options, passphrase)) {
        return EXIT_FAILURE;
    }
    // Whether the key was ever handled in the clear is not tracked here.
    constexpr unsigned char kSecurityUntracked = 2;
    std::array<char, NOSTR_NCRYPTSEC_SIZE> encrypted{};
    const int status =
        nostr_ncryptsec_encrypt(seckey.data(), chars(passphrase), options.log_n, kSecurityUntracked,
                                encrypted.data(), encrypted.size());
    if (status != NOSTR_SUCCESS) {
        report_error("Encryption failed: %s", nostr_strerror(status));
        return EXIT_FAILURE;
    }
    // Printed as bare text, not JSON, so the line can be given to decrypt as it stands.
    return quorvel::cli::print_line(encrypted.data()) ? EXIT_SUCCESS : EXIT_FAILURE;
}

int decrypt(const KeyOptions &options) {
    InputText text;
    const std::string_view input = read_trimmed(options, text);
    if (input.empty()) {
        return EXIT_FAILURE;
    }
    // decode_private_key takes hex and nsec as well, so without this test decrypt would accept a
    // key that was never encrypted.
    if (!quorvel::cli::is_ncryptsec(input)) {
        report_error("Expected an ncryptsec");
        return EXIT_FAILURE;
    }
    PrivateKey seckey;
    PublicKey pubkey{};
    if (!decode_private_key(input.data(), options, seckey) || !public_key_of(seckey, pubkey)) {
        return EXIT_FAILURE;
    }
    return print_key_json(key_pair_json(seckey.data(), pubkey.data()));
}

int derive(const KeyOptions &options) {
    PassphraseText passphrase;
    if (!options_passphrase(options, passphrase)) {
        return EXIT_FAILURE;
    }
    InputText text;
    // Only whether the trimmed view is empty matters here; the words are taken from text again
    // below, in their single-spaced form.
    if (read_trimmed(options, text).empty()) {
        return EXIT_FAILURE;
    }
    // BIP-39 hashes the words joined by single spaces; other spacing would give another seed.
    const std::string_view mnemonic = text.single_spaced();
    PrivateKey seckey;
    PublicKey pubkey{};
    const std::int32_t account = options.account.value_or(0);
    const int status = nostr_derive_keys_from_mnemonic_with_passphrase(
        mnemonic.data(), chars(passphrase), account, seckey.data(), pubkey.data());
    if (status == NOSTR_ERROR_INVALID_INPUT) {
        report_error("Invalid mnemonic (12, 15, 18, 21 or 24 words of the BIP-39 English list)");
        return EXIT_FAILURE;
    }
    if (status != NOSTR_SUCCESS) {
        report_error("Key derivation failed: %s", nostr_strerror(status));
        return EXIT_FAILURE;
    }
    // BIP-39 asks that a mismatch be pointed out; the derivation itself ignores it.
    if (nostr_bip39_mnemonic_check(mnemonic.data()) != 0) {
        // Goes to stderr so that it stays apart from the JSON on stdout. The keys are still
        // printed, and the exit status does not change.
        std::fputs("Warning: Mnemonic checksum does not match; check the words\n", stderr);
    }
    return print_key_json(key_pair_json(seckey.data(), pubkey.data()));
}

int encode(const KeyOptions &options) {
    // Key input keeps the 4096-byte limit; the other types may arrive as JSON with escaped values
    // and get 65536.
    const bool is_key = options.encoding == KeyKind::nsec || options.encoding == KeyKind::npub;
    InputText text;
    const std::string_view input =
        read_trimmed(options, text, is_key ? kMaxInput : kMaxEntityInput);
    if (input.empty()) {
        return EXIT_FAILURE;
    }
    if (!is_key) {
        return print_encoded_entity(options.encoding, input);
    }
    // Either key may be the secret half, so both are held as one.
    PrivateKey key;
    if (nostr_hex_to_bytes(input.data(), key.data(), key.size()) != 0) {
        report_error("Expected 64 hex digits");
        return EXIT_FAILURE;
    }
    const bool is_nsec = options.encoding == KeyKind::nsec;
    // Valid hex is not yet a valid key. A private key must lie between 1 and the secp256k1 group
    // order less one, while a public key must be the x of a curve point, so each type has its own
    // test.
    if (is_nsec && nostr_ec_private_key_verify(key.data()) != 0) {
        report_error("Private key out of range");
        return EXIT_FAILURE;
    }
    if (!is_nsec && !is_curve_point(key.data())) {
        return EXIT_FAILURE;
    }
    SecretArray<kBech32KeySize> bech32;
    if (nostr_key_to_bech32(key.data(), is_nsec ? "nsec" : "npub", chars(bech32)) !=
        NOSTR_SUCCESS) {
        report_error("Bech32 encoding failed");
        return EXIT_FAILURE;
    }
    return quorvel::cli::print_line(chars(bech32)) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The prefix before the first "1" when it is all letters, as every NIP-19 one
// is; none in hex digits, which may hold a "1" after letters too.
std::string_view letter_prefix(std::string_view input) {
    // Both lambdas take unsigned char because the ctype functions are undefined for negative
    // values other than EOF.
    const auto is_letter = [](unsigned char c) { return std::isalpha(c) != 0; };
    const auto is_hex = [](unsigned char c) { return std::isxdigit(c) != 0; };
    const std::string_view prefix = input.substr(0, input.find('1'));
    // Without a "1" the prefix is the whole input and the size test rejects it. "npub1qqq" gives
    // "npub", while "abc1de" gives nothing because all of it is hex.
    const bool named = prefix.size() < input.size() && !prefix.empty() &&
                       std::ranges::all_of(prefix, is_letter) &&
                       !std::ranges::all_of(input, is_hex);
    return named ? prefix : std::string_view{};
}

int decode_public_key(const char *text) {
    PrivateKey key;
    if (nostr_decode_npub(text, key.data()) != 0) {
        report_error(quorvel::cli::has_bad_checksum(text) ? "Invalid npub: bad checksum"
                                                          : "Invalid public key format");
        return EXIT_FAILURE;
    }
    return is_curve_point(key.data()) ? print_key_json(decoded_key_json("npub", key.data()))
                                      : EXIT_FAILURE;
}

int decode(const KeyOptions &options) {
    InputText text;
    // The larger limit applies to keys too, because the kind is not known until the prefix has
    // been read.
    const std::string_view trimmed = read_trimmed(options, text, kMaxEntityInput);
    if (trimmed.empty()) {
        return EXIT_FAILURE;
    }
    // The trimmed text is NUL-terminated, and so is what follows a nostr: in it.
    const std::string_view input = quorvel::cli::without_nostr_scheme(trimmed);
    // Removing the scheme shortens the view, so a difference in size shows that there was one.
    const bool is_uri = input.size() != trimmed.size();
    const std::string_view prefix = letter_prefix(input);
    // An empty prefix, as from plain hex, matches no kind. Neither does "ncryptsec", which is
    // input for decrypt.
    const std::optional<KeyKind> kind = key_kind_named(prefix);
    if (!kind) {
        // Letters that could open a hex key are not shown: a private key given by mistake would be.
        if (std::ranges::all_of(prefix, [](char c) { return std::isxdigit(c) != 0; })) {
            // all_of is true for an empty prefix as well, so plain hex input also ends here and is
            // not echoed.
            report_error("Expected an nsec, npub, note, nprofile, nevent or naddr");
        } else {
            // The precision limits what is printed to the prefix, which is a slice of the input
            // with no NUL of its own; the text after it stays hidden.
            report_error("Unknown prefix '%.*s' (nsec, npub, note, nprofile, nevent or naddr)",
                         static_cast<int>(prefix.size()), prefix.data());
        }
        return EXIT_FAILURE;
    }
    // NIP-21 leaves nsec out of nostr: URIs. The test comes before the key is decoded, so nothing
    // of it is printed.
    if (*kind == KeyKind::nsec && is_uri) {
        report_error("A nostr: URI may not hold an nsec");
        return EXIT_FAILURE;
    }
    if (*kind == KeyKind::nsec) {
        PrivateKey key;
        return decode_private_key(input.data(), options, key)
                   ? print_key_json(decoded_key_json("nsec", key.data()))
                   : EXIT_FAILURE;
    }
    return *kind == KeyKind::npub ? decode_public_key(input.data())
                                  : print_decoded_entity(*kind, input);
}

// The owner's key combined with the tweak mine found for its public key.
int tweak(const KeyOptions &options) {
    const std::optional<KeyTweak> parsed = parse_tweak(options.tweak);
    if (!parsed) {
        report_error("Expected a tweak of 64 hex digits, with ':1' or ':2' after them or nothing");
        return EXIT_FAILURE;
    }
    InputText text;
    const std::string_view input = read_trimmed(options, text);
    PrivateKey seckey;
    if (input.empty() || !decode_private_key(input.data(), options, seckey)) {
        return EXIT_FAILURE;
    }
    PrivateKey combined;
    PublicKey pubkey{};
    if (nostr_combine_key_tweak(seckey.data(), parsed->tweak.data(), parsed->endomorphism_power,
                                combined.data(), pubkey.data()) != NOSTR_SUCCESS) {
        report_error("The tweak does not combine with this key");
        return EXIT_FAILURE;
    }
    return print_key_json(key_pair_json(combined.data(), pubkey.data()));
}

}  // namespace

int run_key_command(const KeyOptions &options) {
    switch (options.command) {
        case KeyCommand::generate:
            return generate(options);
        case KeyCommand::show_public:
            return show_public(options);
        case KeyCommand::derive:
            return derive(options);
        case KeyCommand::encode:
            return encode(options);
        case KeyCommand::decode:
            return decode(options);
        case KeyCommand::encrypt:
            return encrypt(options);
        case KeyCommand::decrypt:
            return decrypt(options);
        case KeyCommand::mine:
            return mine_key(options);
        case KeyCommand::tweak:
            return tweak(options);
    }
    return EXIT_FAILURE;
}
