#include <quorvel.h>

#include <array>
#include <cstring>
#include <ctime>

#include "core/event_serialization.h"
#include "internal/cjson_owner.h"

namespace {

using quorvel::CjsonPtr;

constexpr std::size_t kKeyHexSize = 65;
constexpr std::size_t kSigHexSize = 129;

// Hashes the serialization and signs the id; writes both as hex.
bool compute_id_and_sig(const cJSON *event, const unsigned char *private_key,
                        std::array<char, kKeyHexSize> &id_hex,
                        std::array<char, kSigHexSize> &sig_hex) {
    quorvel::CjsonText serialization = quorvel::serialize_for_id(event);
    if (!serialization) {
        return false;
    }
    std::array<unsigned char, 32> id{};
    const auto *text = reinterpret_cast<const unsigned char *>(serialization.get());
    if (nostr_sha256(text, std::strlen(serialization.get()), id.data()) != 0) {
        return false;
    }
    std::array<unsigned char, 64> sig{};
    if (nostr_ec_sign(private_key, id.data(), sig.data()) != 0) {
        return false;
    }
    nostr_bytes_to_hex(id.data(), id.size(), id_hex.data());
    nostr_bytes_to_hex(sig.data(), sig.size(), sig_hex.data());
    return true;
}

}  // namespace

extern "C" cJSON *nostr_create_and_sign_event(int kind, const char *content, const cJSON *tags,
                                              const unsigned char *private_key, time_t created_at) {
    if (private_key == nullptr) {
        return nullptr;
    }
    std::array<unsigned char, 32> pubkey{};
    if (nostr_ec_public_key_from_private_key(private_key, pubkey.data()) != 0) {
        return nullptr;
    }
    std::array<char, kKeyHexSize> pubkey_hex{};
    nostr_bytes_to_hex(pubkey.data(), pubkey.size(), pubkey_hex.data());

    if (created_at == 0) {
        created_at = std::time(nullptr);
    }
    CjsonPtr event =
        quorvel::build_unsigned_event(pubkey_hex.data(), created_at, kind, tags, content);
    if (!event) {
        return nullptr;
    }
    std::array<char, kKeyHexSize> id_hex{};
    std::array<char, kSigHexSize> sig_hex{};
    if (!compute_id_and_sig(event.get(), private_key, id_hex, sig_hex)) {
        return nullptr;
    }
    if (cJSON_AddStringToObject(event.get(), "id", id_hex.data()) == nullptr ||
        cJSON_AddStringToObject(event.get(), "sig", sig_hex.data()) == nullptr) {
        return nullptr;
    }
    return event.release();
}
