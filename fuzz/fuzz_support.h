// What the fuzz targets share: reading their input, failing loudly, fixed keys
// and the check that a signed event really verifies.
#pragma once

#include <cjson/cJSON.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::fuzz {

// A broken property is a crash to libFuzzer and a failed replay to CTest.
[[noreturn]] void fail(const char *what);

inline void require(bool holds, const char *what) {
    if (!holds) {
        fail(what);
    }
}

// Starts the library once for the process; the targets never stop it.
void start_library();

// The input read front to back; past its end every read yields zeros.
class ByteReader {
  public:
    ByteReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte();
    std::uint32_t u32();
    // Up to max_len bytes, as raw bytes (NULs included).
    std::vector<unsigned char> bytes(std::size_t max_len);
    // What is left, as the C text a caller would see (up to its first NUL).
    std::string rest_as_text();

  private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

using Key = std::array<unsigned char, 32>;

// Two valid private keys and their x-only public keys.
struct KeyPair {
    Key private_key;
    Key public_key;
};
const KeyPair &alice();
const KeyPair &bob();

// A heap block of exactly `size` bytes (so the address sanitizer sees any
// overrun) filled with a marker, to tell whether a call wrote to it.
class MarkedBuffer {
  public:
    explicit MarkedBuffer(std::size_t size);
    char *chars() { return reinterpret_cast<char *>(bytes_.data()); }
    unsigned char *data() { return bytes_.data(); }
    std::size_t size() const { return size_; }
    bool untouched() const;

  private:
    static constexpr unsigned char kMarker = 0xA5;
    std::vector<unsigned char> bytes_;
    std::size_t size_;
};

// True when the event's "id" is the SHA-256 of the serialization of the
// given members and its "sig" is a BIP-340 signature of that id under
// pubkey_hex.
bool signed_event_verifies(const cJSON *event, const std::string &pubkey_hex,
                           const cJSON *created_at, int kind, const cJSON *tags,
                           const char *content);

std::string to_hex(const unsigned char *bytes, std::size_t len);

// Same structure, member order and duplicates included (cJSON_Compare looks
// members up by name, so it takes two members of one name for the first).
bool same_json(const cJSON *a, const cJSON *b);

}  // namespace quorvel::fuzz
