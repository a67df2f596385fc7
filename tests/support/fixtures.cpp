#include "fixtures.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/event_serialization.h"
#include "nostr_crypto/base64.h"
#include "vectors.h"

namespace quorvel::test {

void WorkingDirTest::SetUp() {
    // A fatal failure in the base SetUp returns only from that function, so the lines below still
    // run and TearDown has a directory to go back to.
    LibraryTest::SetUp();
    previous_dir_ = std::filesystem::current_path().string();
    // The current directory belongs to the whole process, so it is saved first and must be
    // restored before the next test.
    std::filesystem::current_path(dir_.path());
}

void WorkingDirTest::TearDown() {
    std::filesystem::current_path(previous_dir_);
    LibraryTest::TearDown();
}

std::string WorkingDirTest::debug_log() const {
    return read_file(dir_.file("debug.log"));
}

bool WorkingDirTest::debug_log_exists() const {
    return std::filesystem::exists(dir_.file("debug.log"));
}

std::array<unsigned char, 32> small_key(unsigned char value) {
    std::array<unsigned char, 32> key{};
    // Keys are big-endian, so the last byte is the lowest: 7 gives the scalar 7. Pass 1 to 255,
    // since zero is no valid key.
    key[31] = value;
    return key;
}

// The public key is derived from private_key; the event's own "pubkey" member is not consulted.
bool event_verifies(const cJSON *event, const unsigned char *private_key) {
    std::array<unsigned char, 32> id{};
    std::array<unsigned char, 64> sig{};
    std::array<unsigned char, 32> pub{};
    nostr_secp256k1_xonly_pubkey xonly;
    const char *id_hex = cJSON_GetStringValue(cJSON_GetObjectItem(event, "id"));
    const char *sig_hex = cJSON_GetStringValue(cJSON_GetObjectItem(event, "sig"));
    // The order matters: strings are tested for null before decoding, and xonly is uninitialized
    // until the parse has returned 1.
    return id_hex != nullptr && sig_hex != nullptr &&
           nostr_hex_to_bytes(id_hex, id.data(), id.size()) == 0 &&
           nostr_hex_to_bytes(sig_hex, sig.data(), sig.size()) == 0 &&
           nostr_ec_public_key_from_private_key(private_key, pub.data()) == 0 &&
           nostr_secp256k1_xonly_pubkey_parse(&xonly, pub.data()) == 1 &&
           nostr_secp256k1_schnorrsig_verify(sig.data(), id.data(), &xonly) == 1;
}

std::string recomputed_id(const cJSON *event) {
    CjsonText text = serialize_for_id(event);
    if (!text) {
        return "";
    }
    std::array<unsigned char, 32> id{};
    if (nostr_sha256(reinterpret_cast<const unsigned char *>(text.get()), std::strlen(text.get()),
                     id.data()) != 0) {
        // An empty string cannot match a 64-digit id, so a comparison in the caller fails.
        return "";
    }
    return to_hex(id);
}

std::array<unsigned char, 32> public_key_of(const std::array<unsigned char, 32> &private_key) {
    std::array<unsigned char, 32> pub{};
    EXPECT_EQ(nostr_ec_public_key_from_private_key(private_key.data(), pub.data()), 0);
    return pub;
}

std::string base64_of(const std::vector<unsigned char> &bytes) {
    // Four characters per started group of 3 bytes, plus the terminator: 4 bytes need 4 * 2 + 1 =
    // 9. The encoder's result excludes the terminator, so 8 is expected.
    std::vector<char> text(4 * ((bytes.size() + 2) / 3) + 1);
    EXPECT_EQ(base64_encode(bytes.data(), bytes.size(), text.data(), text.size()), text.size() - 1);
    return text.data();
}

std::vector<unsigned char> base64_bytes(const std::string &text) {
    // An upper bound that also covers unpadded text: 6 characters reserve 3 * (9 / 4) = 6 bytes,
    // and the resize trims to the decoded count.
    std::vector<unsigned char> bytes(3 * ((text.size() + 3) / 4));
    bytes.resize(base64_decode(text.c_str(), bytes.data()));
    return bytes;
}

int decrypt_leaving_untouched(DecryptFunction decrypt, const unsigned char *own_key,
                              const unsigned char *peer_key, const std::string &payload,
                              std::string &plaintext, std::size_t output_size) {
    std::vector<char> out(output_size, '#');
    const int status = decrypt(own_key, peer_key, payload.c_str(), out.data(), out.size());
    if (status == NOSTR_SUCCESS) {
        plaintext = out.data();
    } else {
        // Compares all output_size bytes, so even a single byte written before the failure shows.
        // plaintext keeps its earlier value in this case.
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(output_size, '#'));
    }
    return status;
}

std::string param_name(std::size_t index, std::string_view text) {
    constexpr std::size_t kMaxText = 40;
    std::string name = std::to_string(index) + "_";
    const std::size_t start = name.size();
    for (const char c : text) {
        if (name.size() - start >= kMaxText) {
            break;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (name.back() != '_') {
            name += '_';
        }
    }
    if (name.back() == '_' && name.size() > start) {
        name.pop_back();
    }
    return name;
}

}  // namespace quorvel::test
