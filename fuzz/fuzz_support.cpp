/*
 * Turns raw fuzzer input into typed values and gives the targets fixed keys, marked output buffers
 * and comparisons. A ByteReader moves one offset forward through memory it does not own, so the
 * order of reads decides which input bytes feed which value. The key pairs are built on first use
 * and start the library themselves, so a target may ask for them at any point. The comparisons
 * only return a bool; the abort comes when a caller hands that result to require.
 */
#include "fuzz_support.h"

#include <quorvel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/cjson_owner.h"

namespace quorvel::fuzz {

void fail(const char *what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

void start_library() {
    // A function-local static runs nostr_init on the first call only, even if several threads
    // arrive together; later calls just test the stored result.
    static const bool started = nostr_init() == NOSTR_SUCCESS;
    require(started, "nostr_init");
}

std::uint8_t ByteReader::byte() {
    // The offset stops at size_, so the subtractions size_ - offset_ in the other readers cannot
    // wrap around.
    return offset_ < size_ ? data_[offset_++] : 0;
}

std::uint32_t ByteReader::u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // The first byte read ends up most significant: 01 02 03 04 gives 0x01020304, and an input
        // that ends after 01 02 gives 0x01020000.
        value = value << 8 | byte();
    }
    return value;
}

std::vector<unsigned char> ByteReader::bytes(std::size_t max_len) {
    // Near the end of the input the result is shorter than max_len and is not padded, so callers
    // must go by its size.
    const std::size_t take = std::min(max_len, size_ - offset_);
    std::vector<unsigned char> out(data_ + offset_, data_ + offset_ + take);
    offset_ += take;
    return out;
}

std::string ByteReader::rest_as_text() {
    const auto *begin = reinterpret_cast<const char *>(data_ + offset_);
    std::string text(begin, size_ - offset_);
    // The bytes behind a NUL are used up as well: "ab\0cd" returns "ab" and leaves nothing to
    // read.
    offset_ = size_;
    return text.substr(0, text.find('\0'));
}

namespace {

KeyPair make_pair(unsigned char last_byte) {
    start_library();
    KeyPair pair{};
    // A first byte of 0x5c keeps the number above zero and below the secp256k1 group order, so it
    // is a valid key for any last_byte, which alone tells the pairs apart.
    pair.private_key[0] = 0x5c;
    pair.private_key[31] = last_byte;
    require(
        nostr_ec_public_key_from_private_key(pair.private_key.data(), pair.public_key.data()) == 0,
        "fixed key");
    return pair;
}

}  // namespace

const KeyPair &alice() {
    static const KeyPair pair = make_pair(0x01);
    return pair;
}

const KeyPair &bob() {
    static const KeyPair pair = make_pair(0x02);
    return pair;
}

// Size 0 still allocates one marker byte while size() reports 0. untouched() looks at that byte
// too, so a write into an empty buffer shows up.
MarkedBuffer::MarkedBuffer(std::size_t size)
    : bytes_(std::max<std::size_t>(size, 1), kMarker), size_(size) {
    // A zero-size buffer is still a valid pointer; it just holds nothing.
    bytes_.shrink_to_fit();
}

bool MarkedBuffer::untouched() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](unsigned char b) { return b == kMarker; });
}

namespace {

// The last member called `name` (exact case): members the search appends
// come after any the input had.
const cJSON *last_member(const cJSON *object, const char *name) {
    // The walk goes on after a match so that a later duplicate wins. A null object gives null, and
    // unnamed items such as array elements are skipped.
    const cJSON *found = nullptr;
    for (const cJSON *member = object != nullptr ? object->child : nullptr; member != nullptr;
         member = member->next) {
        if (member->string != nullptr && std::strcmp(member->string, name) == 0) {
            found = member;
        }
    }
    return found;
}

}  // namespace

std::string to_hex(const unsigned char *bytes, std::size_t len) {
    // The extra character is room for the terminator: 32 bytes take 65 characters here and 64 are
    // returned.
    std::string hex(2 * len + 1, '\0');
    nostr_bytes_to_hex(bytes, len, hex.data());
    hex.pop_back();
    return hex;
}

bool same_json(const cJSON *a, const cJSON *b) {
    const CjsonText a_text(cJSON_PrintUnformatted(a));
    const CjsonText b_text(cJSON_PrintUnformatted(b));
    // A failed print counts as a difference, even when both sides fail.
    return a_text != nullptr && b_text != nullptr && std::strcmp(a_text.get(), b_text.get()) == 0;
}

bool signed_event_verifies(const cJSON *event, const std::string &pubkey_hex,
                           const cJSON *created_at, int kind, const cJSON *tags,
                           const char *content) {
    const char *id_hex = cJSON_GetStringValue(last_member(event, "id"));
    const char *sig_hex = cJSON_GetStringValue(last_member(event, "sig"));
    if (id_hex == nullptr || sig_hex == nullptr || created_at == nullptr || tags == nullptr) {
        return false;
    }
    // Rebuilt here from the members, independently of the library's serializer.
    CjsonPtr serialization(cJSON_CreateArray());
    // The array order is the NIP-01 one and goes into the hash, so it must not change. The array
    // owns what is added to it, hence the duplicates of created_at and tags, which stay the
    // caller's.
    cJSON_AddItemToArray(serialization.get(), cJSON_CreateNumber(0));
    cJSON_AddItemToArray(serialization.get(), cJSON_CreateString(pubkey_hex.c_str()));
    cJSON_AddItemToArray(serialization.get(), cJSON_Duplicate(created_at, true));
    cJSON_AddItemToArray(serialization.get(), cJSON_CreateNumber(kind));
    cJSON_AddItemToArray(serialization.get(), cJSON_Duplicate(tags, true));
    cJSON_AddItemToArray(serialization.get(), cJSON_CreateString(content));
    // cJSON does not add a null item, so a failed create or duplicate shows up as a count below
    // six.
    if (cJSON_GetArraySize(serialization.get()) != 6) {
        return false;
    }
    const CjsonText text(cJSON_PrintUnformatted(serialization.get()));
    Key digest{};
    std::array<unsigned char, 64> sig{};
    Key pubkey{};
    nostr_secp256k1_xonly_pubkey xonly;
    // The order of these tests matters: digest, sig, pubkey and xonly are each filled by one step
    // before a later one reads them, and the first failure stops the chain.
    return text != nullptr &&
           nostr_sha256(reinterpret_cast<const unsigned char *>(text.get()),
                        std::strlen(text.get()), digest.data()) == 0 &&
           to_hex(digest.data(), digest.size()) == id_hex &&
           nostr_hex_to_bytes(sig_hex, sig.data(), sig.size()) == 0 &&
           nostr_hex_to_bytes(pubkey_hex.c_str(), pubkey.data(), pubkey.size()) == 0 &&
           nostr_secp256k1_xonly_pubkey_parse(&xonly, pubkey.data()) == 1 &&
           nostr_secp256k1_schnorrsig_verify(sig.data(), digest.data(), &xonly) == 1;
}

}  // namespace quorvel::fuzz
