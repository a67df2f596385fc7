// Direct-message payloads: NIP-04 and NIP-44 decryption of arbitrary text into
// output buffers of arbitrary size, base64 itself, and encrypt-then-decrypt
// round trips, also of payloads with one character changed.
#include <quorvel.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "nostr_crypto/base64.h"

namespace {

using quorvel::fuzz::alice;
using quorvel::fuzz::bob;
using quorvel::fuzz::ByteReader;
using quorvel::fuzz::MarkedBuffer;
using quorvel::fuzz::require;

// Used as a modulus, so output sizes run from 0 to 131071, which is more than the longest text
// given to NIP-44 here.
constexpr std::size_t kMaxOutput = 1 << 17;

// Padded base64 without a terminator: each started group of 3 bytes takes 4 characters, so 0, 1, 3
// and 4 bytes give 0, 4, 4 and 8.
std::size_t base64_length(std::size_t bytes) {
    return 4 * ((bytes + 2) / 3);
}

bool nip04_status(int status) {
    return status == NOSTR_SUCCESS || status == NOSTR_ERROR_CRYPTO_FAILED ||
           status == NOSTR_ERROR_MEMORY_FAILED || status == NOSTR_ERROR_NIP04_INVALID_FORMAT ||
           status == NOSTR_ERROR_NIP04_DECRYPT_FAILED ||
           status == NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL;
}

bool nip44_status(int status) {
    return status == NOSTR_SUCCESS || status == NOSTR_ERROR_CRYPTO_FAILED ||
           status == NOSTR_ERROR_MEMORY_FAILED || status == NOSTR_ERROR_NIP44_INVALID_FORMAT ||
           status == NOSTR_ERROR_NIP44_DECRYPT_FAILED ||
           status == NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL;
}

// A failed call leaves the output alone; a successful one ends its text inside it.
void check_output(int status, const MarkedBuffer &output) {
    if (status != NOSTR_SUCCESS) {
        require(output.untouched(), "failed decryption writes nothing");
        return;
    }
    const auto *text = reinterpret_cast<const char *>(const_cast<MarkedBuffer &>(output).data());
    // An output of size 0 has no room even for a terminator, so success there is wrong. strnlen
    // returns the full size when it finds no NUL, which fails the second test.
    require(output.size() != 0 && strnlen(text, output.size()) < output.size(),
            "plaintext ends inside the output");
}

// Bob decrypts what Alice sent, the direction the round trips encrypt in, so their changed
// payloads meet the right keys here. A changed payload may still decrypt, so only the status and
// the output rules are checked, not that it fails. Each scheme has its own buffer, so a write by
// the first cannot hide or fake one by the second.
void decrypt_both(const std::string &payload, std::size_t output_size) {
    MarkedBuffer nip04(output_size);
    const int status04 = nostr_nip04_decrypt(bob().private_key.data(), alice().public_key.data(),
                                             payload.c_str(), nip04.chars(), nip04.size());
    require(nip04_status(status04), "NIP-04 status");
    check_output(status04, nip04);

    MarkedBuffer nip44(output_size);
    const int status44 = nostr_nip44_decrypt(bob().private_key.data(), alice().public_key.data(),
                                             payload.c_str(), nip44.chars(), nip44.size());
    require(nip44_status(status44), "NIP-44 status");
    check_output(status44, nip44);
}

void check_base64(const std::vector<unsigned char> &bytes, std::size_t output_size) {
    MarkedBuffer text(output_size);
    // A real pointer even for no bytes: null data is refused like a short buffer.
    static const unsigned char kNothing = 0;
    const unsigned char *data = bytes.empty() ? &kNothing : bytes.data();
    const std::size_t written = base64_encode(data, bytes.size(), text.chars(), text.size());
    // The terminator needs its own byte: 4 bytes encode to 8 characters, so a size of 8 is refused
    // and 9 is enough. A return of 0 is also the right length for no bytes, so the size has to
    // tell the two cases apart.
    if (output_size < base64_length(bytes.size()) + 1) {
        require(written == 0 && text.untouched(), "short base64 output refused");
        return;
    }
    require(written == base64_length(bytes.size()), "base64 length");
    // Three bytes for each group of four characters and one spare, which keeps the pointer usable
    // when nothing was written: 8 characters give 7 bytes, 0 give 1.
    std::vector<unsigned char> decoded(3 * ((written + 3) / 4) + 1);
    require(base64_decode(text.chars(), decoded.data()) == bytes.size() &&
                std::equal(bytes.begin(), bytes.end(), decoded.begin()),
            "base64 round trip");
}

// Encrypts, decrypts, then decrypts a copy with one character changed.
void round_trip_nip04(const std::string &plaintext, std::size_t at, char flip,
                      std::size_t output_size) {
    // The cipher padding always adds at least one byte, so a full block gains another: 15 bytes
    // become 16, and 16 become 32.
    const std::size_t padded = 16 * (plaintext.size() / 16) + 16;
    // The smallest size the encrypter is expected to take: one byte less must be refused, this
    // much must work. A 16-byte text pads to 32, which is 44 in base64, so needed is 74.
    const std::size_t needed = base64_length(padded) + 30;
    MarkedBuffer short_output(needed - 1);
    require(nostr_nip04_encrypt(alice().private_key.data(), bob().public_key.data(),
                                plaintext.c_str(), short_output.chars(),
                                short_output.size()) == NOSTR_ERROR_NIP04_BUFFER_TOO_SMALL &&
                short_output.untouched(),
            "NIP-04 output one byte short refused");
    std::string payload(needed, '\0');
    require(nostr_nip04_encrypt(alice().private_key.data(), bob().public_key.data(),
                                plaintext.c_str(), payload.data(), payload.size()) == 0,
            "NIP-04 encrypt");
    // Drops the unused tail, so that the position picked below falls on a real payload character.
    payload.resize(std::strlen(payload.c_str()));
    std::string decrypted(plaintext.size() + 1, '\0');
    const int status = nostr_nip04_decrypt(bob().private_key.data(), alice().public_key.data(),
                                           payload.c_str(), decrypted.data(), decrypted.size());
    require(status == 0 && decrypted.c_str() == plaintext, "NIP-04 round trip");
    // Must come after the round trip, as it alters the payload in place. A flip of 0 changes
    // nothing, and a flip equal to the character turns it into a NUL, which ends the text early
    // for the decrypter.
    payload[at % payload.size()] ^= flip;
    decrypt_both(payload, output_size);
}

void round_trip_nip44(const std::string &plaintext, const std::vector<unsigned char> &nonce_bytes,
                      std::size_t at, char flip, std::size_t output_size) {
    unsigned char nonce[32] = {};
    std::copy(nonce_bytes.begin(), nonce_bytes.end(), nonce);
    std::size_t padded = 32;
    if (plaintext.size() > 32) {
        std::size_t power = 1;
        while (power < plaintext.size()) {
            power <<= 1;
        }
        const std::size_t chunk = power <= 256 ? 32 : power / 8;
        padded = chunk * ((plaintext.size() - 1) / chunk + 1);
    }
    // From 65536 bytes on the length takes two zero bytes and four of its own.
    const std::size_t prefix = plaintext.size() <= 65535 ? 2 : 6;
    std::string payload(base64_length(padded + prefix + 65) + 1, '\0');
    require(nostr_nip44_encrypt_with_nonce(alice().private_key.data(), bob().public_key.data(),
                                           plaintext.c_str(), nonce, payload.data(),
                                           payload.size()) == 0,
            "NIP-44 encrypt");
    payload.resize(std::strlen(payload.c_str()));
    MarkedBuffer exact(plaintext.size() + 1);
    require(nostr_nip44_decrypt(bob().private_key.data(), alice().public_key.data(),
                                payload.c_str(), exact.chars(), exact.size()) == 0 &&
                exact.chars() == plaintext,
            "NIP-44 round trip");
    MarkedBuffer one_short(plaintext.size());
    require(nostr_nip44_decrypt(bob().private_key.data(), alice().public_key.data(),
                                payload.c_str(), one_short.chars(),
                                one_short.size()) == NOSTR_ERROR_NIP44_BUFFER_TOO_SMALL &&
                one_short.untouched(),
            "NIP-44 output one byte short refused");
    payload[at % payload.size()] ^= flip;
    decrypt_both(payload, output_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    quorvel::fuzz::start_library();
    ByteReader reader(data, size);
    const std::size_t output_size = reader.u32() % kMaxOutput;
    const std::size_t at = reader.u32();
    const auto flip = static_cast<char>(reader.byte());
    const std::vector<unsigned char> nonce = reader.bytes(32);
    const std::string text = reader.rest_as_text();

    decrypt_both(text, output_size);
    check_base64({text.begin(), text.end()}, output_size % 512);
    round_trip_nip04(text, at, flip, output_size);
    round_trip_nip44(text, nonce, at, flip, output_size);
    return 0;
}
