// Talking to Nostr relays: their NIP-11 documents and publishing one event to
// each of them at once, over ws:// or over wss:// with checked certificates.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay_url.h"

namespace quorvel::relay {

struct client_settings {
    // For each step: connecting, each handshake, and the wait for an answer.
    std::chrono::seconds timeout{10};
    // Trusted besides the system's certificate authorities; empty for none.
    std::string ca_file;
};

struct publish_outcome {
    enum class kind { accepted, refused, failed };
    kind result = kind::failed;
    // refused: the relay's message; failed: why (timeout, connection refused, TLS, ...).
    std::string message;
};

// An event ready to send: its JSON text and its id.
struct signed_event {
    std::string json;
    std::string id;
};

// The signed NIP-42 event (kind 22242) for a relay's challenge; nullopt when
// it could not be made.
using auth_signer =
    std::function<std::optional<signed_event>(const relay_url &relay, std::string_view challenge)>;

class relay_client {
  public:
    // Throws std::runtime_error, saying why, when ca_file cannot be read.
    explicit relay_client(const client_settings &settings);
    relay_client(const relay_client &) = delete;
    relay_client &operator=(const relay_client &) = delete;
    ~relay_client();

    // Each relay's announced minimum proof of work, fetched from all at once;
    // 0 for one whose document is missing, malformed or not there in time.
    std::vector<int> announced_min_pows(const std::vector<relay_url> &relays);

    // Sends ["EVENT", event] to every relay at once and waits for each one's
    // OK for it, answering AUTH with sign when it is set.
    std::vector<publish_outcome> publish(const std::vector<relay_url> &relays,
                                         const signed_event &event, const auth_signer &sign);

  private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

}  // namespace quorvel::relay
