#include <quorvel.h>

#include <array>
#include <cstring>
#include <ctime>
#include <span>
#include <utility>

#include "core/event_serialization.h"
#include "core/event_shape.h"
#include "core/event_signing.h"
#include "core/hex.h"
#include "internal/cjson_owner.h"

namespace quorvel {
namespace {

constexpr std::size_t kIdSize = 32;
// Two hex digits per byte plus the NUL; the id buffer follows the same rule, 2 * 32 + 1 = 65
// characters.
constexpr std::size_t kSigHexSize = 2 * kSignatureSize + 1;

// Hashes the serialization and signs the id; writes both as hex.
bool compute_id_and_sig(const cJSON *event, const Signer &signer,
                        std::array<char, 2 * kIdSize + 1> &id_hex,
                        std::array<char, kSigHexSize> &sig_hex) {
    CjsonText serialization = serialize_for_id(event);
    if (!serialization) {
        return false;
    }
    const std::array<unsigned char, kIdSize> id = id_of_serialization(serialization.get());
    std::array<unsigned char, kSignatureSize> sig{};
    if (!signer.sign(id, sig)) {
        return false;
    }
    bytes_to_hex(id.data(), id.size(), id_hex.data());
    bytes_to_hex(sig.data(), sig.size(), sig_hex.data());
    return true;
}

}  // namespace

PublicKeyHex public_key_hex(const Signer &signer) noexcept {
    PublicKeyHex hex{};
    bytes_to_hex(signer.public_key().data(), signer.public_key().size(), hex.data());
    return hex;
}

// Takes over tags, which are consumed even on failure; null tags become an empty array.
CjsonPtr sign_event(const Signer &signer, int kind, const char *content, CjsonPtr tags,
                    time_t created_at) {
    if (!signer) {
        return nullptr;
    }
    CjsonPtr event = build_unsigned_event(public_key_hex(signer).data(), created_at, kind,
                                          std::move(tags), content);
    if (!event) {
        return nullptr;
    }
    std::array<char, 2 * kIdSize + 1> id_hex{};
    std::array<char, kSigHexSize> sig_hex{};
    if (!compute_id_and_sig(event.get(), signer, id_hex, sig_hex)) {
        return nullptr;
    }
    // Added only now because both derive from the other members.
    if (cJSON_AddStringToObject(event.get(), "id", id_hex.data()) == nullptr ||
        cJSON_AddStringToObject(event.get(), "sig", sig_hex.data()) == nullptr) {
        return nullptr;
    }
    return event;
}

}  // namespace quorvel

extern "C" cJSON *nostr_create_and_sign_event(int kind, const char *content, const cJSON *tags,
                                              const unsigned char *private_key, time_t created_at) {
    // An event other clients would refuse is not made at all.
    if (private_key == nullptr || !quorvel::is_kind_in_range(kind) ||
        (tags != nullptr && !quorvel::is_tag_list(tags))) {
        return nullptr;
    }
    // Duplicating null also gives null, so only a null copy of non-null tags is a failure. The
    // caller keeps its own tags.
    quorvel::CjsonPtr copy(cJSON_Duplicate(tags, true));
    if (tags != nullptr && !copy) {
        return nullptr;
    }
    // The span takes the length on trust: private_key must point to 32 readable bytes.
    const quorvel::Signer signer(std::span<const unsigned char, 32>(private_key, 32));
    // A created_at of 0 stands for the current time, so an event cannot be dated 0 itself.
    return quorvel::sign_event(signer, kind, content, std::move(copy),
                               created_at == 0 ? std::time(nullptr) : created_at)
        .release();
}
