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

struct ClientSettings {
    // For each step: connecting, each handshake, the NIP-11 document and the
    // wait for an answer; a step ends by then whatever the relay sends.
    std::chrono::seconds timeout{10};
    // Trusted besides the system's certificate authorities; empty for none.
    std::string ca_file;
};

struct PublishOutcome {
    enum class Kind { accepted, refused, failed };
    Kind result = Kind::failed;
    // refused: the relay's message; failed: why (timeout, connection refused, TLS, ...).
    std::string message;
    // The NOTICEs the relay sent meanwhile: how many, and the first one's text.
    std::size_t notice_count = 0;
    std::string first_notice{};
};

// An event ready to send: its JSON text and its id.
struct SignedEvent {
    std::string json;
    std::string id;
};

// The signed NIP-42 event (kind 22242) for a relay's challenge; nullopt when
// it could not be made.
using AuthSigner =
    std::function<std::optional<SignedEvent>(const RelayUrl &relay, std::string_view challenge)>;

class RelayClient {
  public:
    // Throws std::runtime_error, saying why, when ca_file cannot be read.
    explicit RelayClient(const ClientSettings &settings);
    RelayClient(const RelayClient &) = delete;
    RelayClient &operator=(const RelayClient &) = delete;
    ~RelayClient();

    // Each relay's announced minimum proof of work, fetched from all at once;
    // 0 for one whose document is missing, malformed or not there in time.
    std::vector<int> announced_min_pows(const std::vector<RelayUrl> &relays);

    // Sends ["EVENT", event] to every relay at once and waits for each one's
    // OK for it (or CLOSED), answering AUTH with sign when it is set.
    std::vector<PublishOutcome> publish(const std::vector<RelayUrl> &relays,
                                        const SignedEvent &event, const AuthSigner &sign);

  private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

}  // namespace quorvel::relay
