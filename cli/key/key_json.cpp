/*
 * Builds the cJSON objects that show keys as hex and bech32 text, and prints one as a line. Each
 * builder creates an object, adds its members in a fixed order and returns null once an addition
 * fails, so an incomplete object is dropped and not printed. print_key_json turns that null into
 * an error message and a failing exit status, which lets callers nest the calls without a check in
 * between.
 */
#include "key_json.h"

#include <quorvel.h>

#include <cstdlib>

#include "command.h"
#include "secret_text.h"

namespace {

using quorvel::SecretArray;
using quorvel::cli::chars;
using quorvel::cli::kKeySize;
using quorvel::cli::SecretJson;

constexpr std::size_t kHexSize = 2 * kKeySize + 1;

// The member names of one half of a key pair; the bech32 name is its prefix too.
struct KeyMembers {
    const char *hex;
    const char *bech32;
};

constexpr KeyMembers kPrivateMembers = {"seckey", "nsec"};
constexpr KeyMembers kPublicMembers = {"pubkey", "npub"};

bool add_text(cJSON *object, const char *name, const char *text) noexcept {
    return cJSON_AddStringToObject(object, name, text) != nullptr;
}

bool add_key(cJSON *object, const KeyMembers &members, const unsigned char *key32) noexcept {
    // The size covers the four-letter prefix, the separator "1", 52 characters for 256 bits at
    // five bits each, six checksum characters and the NUL: 4 + 1 + 52 + 6 + 1 = 64.
    SecretArray<kBech32KeySize> bech32;
    return add_hex_member(object, members.hex, key32) &&
           nostr_key_to_bech32(key32, members.bech32, chars(bech32)) == NOSTR_SUCCESS &&
           add_text(object, members.bech32, chars(bech32));
}

}  // namespace

bool add_hex_member(cJSON *object, const char *name, const unsigned char *bytes32) noexcept {
    SecretArray<kHexSize> hex;
    nostr_bytes_to_hex(bytes32, kKeySize, chars(hex));
    // cJSON copies the string, so the local buffer may end with this function.
    return add_text(object, name, chars(hex));
}

SecretJson key_pair_json(const unsigned char *private_key32,
                         const unsigned char *public_key32) noexcept {
    SecretJson object(cJSON_CreateObject());
    if (!object || !add_key(object.get(), kPrivateMembers, private_key32) ||
        !add_key(object.get(), kPublicMembers, public_key32)) {
        return nullptr;
    }
    return object;
}

SecretJson public_key_json(const unsigned char *public_key32) noexcept {
    SecretJson object(cJSON_CreateObject());
    if (!object || !add_key(object.get(), kPublicMembers, public_key32)) {
        return nullptr;
    }
    return object;
}

SecretJson decoded_key_json(const char *type, const unsigned char *key32) noexcept {
    SecretJson object(cJSON_CreateObject());
    if (!object || !add_text(object.get(), "type", type) ||
        !add_hex_member(object.get(), "hex", key32)) {
        return nullptr;
    }
    return object;
}

int print_key_json(const SecretJson &json) noexcept {
    if (!json) {
        quorvel::cli::report_error("Memory allocation failed");
        return EXIT_FAILURE;
    }
    return quorvel::cli::print_json_line(json.get()) ? EXIT_SUCCESS : EXIT_FAILURE;
}
