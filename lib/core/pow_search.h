// The NIP-13 search behind the public entry points, prepared once for an event and a key (a
// signer's, or a public key's left for its holder to sign) and then run in slices of nonces.
// Nothing here needs the curve, so the WebAssembly build takes it as it is.
#pragma once

#include <quorvel.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "core/nonce_template.h"
#include "core/pow_event.h"
#include "internal/cjson_owner.h"

namespace quorvel {

// Finishes the winning candidate for the key the search was prepared for.
class WinnerMaker {
  public:
    virtual ~WinnerMaker() = default;
    // The winner at created_at with these tags (taken over); null when it cannot be made.
    virtual CjsonPtr make(const PowEventFields &fields, CjsonPtr tags, time_t created_at) const = 0;
};

// Winners left unsigned for the holder of pubkey_hex, their ids computed.
std::unique_ptr<WinnerMaker> unsigned_winners(const std::string &pubkey_hex);

// Winners signed by the key pair of private_key32, derived once; pubkey_hex is set to its public
// key, or empty for an invalid key (or while the library is stopped). In pow.cpp: it needs the
// curve, which the WebAssembly build has not.
std::unique_ptr<WinnerMaker> signed_winners(const unsigned char *private_key32,
                                            std::string &pubkey_hex);

// What every slice shares: the event read and checked, the key, the template's text and the
// nonce base. Read only once made, so slices may run on several threads at once.
class PreparedSearch {
  public:
    // The status; `out` is set on success. The event must outlive the search, unchanged. An
    // empty pubkey_hex stands for a key that cannot be used: every slice of it fails.
    static int prepare(const cJSON *event, const std::string &pubkey_hex,
                       std::unique_ptr<const WinnerMaker> winners, const nostr_pow_options &options,
                       std::unique_ptr<PreparedSearch> &out);

    // Searches the nonces the options name (target_difficulty, keep_created_at and
    // nonce_placement are the preparation's); on success `winner` holds the finished candidate.
    int slice(nostr_pow_options &options, CjsonPtr &winner) const;

    int target() const noexcept { return target_; }
    const PowEventFields &fields() const noexcept { return fields_; }
    const TemplateText &text() const noexcept { return text_; }
    std::uint64_t base() const noexcept { return base_; }
    const std::optional<time_t> &own_created_at() const noexcept { return created_at_; }
    const WinnerMaker &winners() const noexcept { return *winners_; }

  private:
    PreparedSearch() = default;
    void place_nonces(std::uint64_t placement);

    PowEventFields fields_;
    int target_ = 0;
    std::optional<time_t> created_at_;
    std::unique_ptr<const WinnerMaker> winners_;
    TemplateText text_;
    std::uint64_t base_ = 0;
};

// A new nostr_pow_search (NOSTR_SUCCESS), or the status that refused it; *search is set either
// way, to null on failure.
int new_pow_search(const cJSON *event, const std::string &pubkey_hex,
                   std::unique_ptr<const WinnerMaker> winners, const nostr_pow_options &options,
                   nostr_pow_search **search) noexcept;

// Gives event the winner's pubkey (in the event's own place, else appended) and moves its id,
// sig (none when unsigned), tags and created_at to the end, taken from the winner.
void take_winner(cJSON *event, cJSON *winner);

}  // namespace quorvel
