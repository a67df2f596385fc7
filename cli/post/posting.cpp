/*
 * Publishes one event to a set of relays, mining it again when a refusal asks for more work.
 * post_event reads the input and runs a Publication, which fetches the relays' announced minimums,
 * drops relays above --max-pow, prepares the event at the highest remaining difficulty and
 * publishes it in rounds. lines_ carries the state between these steps: active says which relays
 * are sent to, and outcomes, one slot per relay in command-line order, gathers what finish prints
 * and judges. give_up_demanding has to fill it before the first publish.
 */
#include "posting.h"

#include <quorvel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "output.h"
#include "post_input.h"
#include "pow_refusal.h"
#include "pow_search.h"
#include "relay_client.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::relay::PublishOutcome;
using quorvel::relay::RelayUrl;
using quorvel::relay::SignedEvent;

// A relay that asks for a difficulty again and again is not followed forever.
constexpr int kMaxRounds = 3;
constexpr int kAuthKind = 22242;

// Gives nullopt when the event cannot be printed or has no string "id".
std::optional<SignedEvent> to_signed_event(const cJSON *event) {
    const quorvel::CjsonText json(cJSON_PrintUnformatted(event));
    const char *id = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(event, "id"));
    if (!json || id == nullptr) {
        return std::nullopt;
    }
    return SignedEvent{json.get(), id};
}

// The NIP-42 answer to a relay's challenge, signed with the key.
std::optional<SignedEvent> sign_auth(const quorvel::cli::PrivateKey &key, const RelayUrl &url,
                                     std::string_view challenge) {
    // Builds [["relay", URL], ["challenge", TEXT]]. Each tag belongs to the array once added, so
    // only the array needs an owner.
    const CjsonPtr tags(cJSON_CreateArray());
    const std::string challenge_text(challenge);
    for (const auto &[name, value] :
         {std::pair{"relay", url.text.c_str()}, std::pair{"challenge", challenge_text.c_str()}}) {
        cJSON *tag = cJSON_CreateArray();
        cJSON_AddItemToArray(tags.get(), tag);
        cJSON_AddItemToArray(tag, cJSON_CreateString(name));
        cJSON_AddItemToArray(tag, cJSON_CreateString(value));
    }
    const CjsonPtr event(nostr_create_and_sign_event(kAuthKind, "", tags.get(), key.data(), 0));
    return event ? to_signed_event(event.get()) : std::nullopt;
}

// What each relay's line will say, and which relays are still published to.
struct RelayLines {
    std::vector<std::optional<PublishOutcome>> outcomes;
    std::vector<std::size_t> active;  // indices of the relays published to
};

// min_pows holds one number per relay, at the same index. With --max-pow 32 and {0, 40, 20}, relay
// 1 gets its failed outcome at once and active becomes {0, 2}; the slots of the active relays stay
// empty until publish fills them.
RelayLines give_up_demanding(const PostOptions &options, const std::vector<int> &min_pows) {
    RelayLines lines;
    lines.outcomes.resize(options.relays.size());
    for (std::size_t i = 0; i < min_pows.size(); ++i) {
        if (static_cast<unsigned>(min_pows[i]) > options.max_pow) {
            lines.outcomes[i] =
                PublishOutcome{PublishOutcome::Kind::failed,
                               "requires proof of work " + std::to_string(min_pows[i]) +
                                   ", more than --max-pow " + std::to_string(options.max_pow)};
        } else {
            lines.active.push_back(i);
        }
    }
    return lines;
}

// With --pow 10, --max-pow 32 and minimums {0, 40, 20} the result is 20: the 40 belongs to a relay
// already given up and must not raise the work for the others.
unsigned first_difficulty(const PostOptions &options, const std::vector<int> &min_pows) {
    unsigned difficulty = options.pow;
    for (const int bits : min_pows) {
        if (static_cast<unsigned>(bits) <= options.max_pow) {
            difficulty = std::max(difficulty, static_cast<unsigned>(bits));
        }
    }
    return difficulty;
}

// The highest difficulty a "pow:" refusal asks for, above the one mined and
// within --max-pow; nullopt when no refusal asks for one.
std::optional<unsigned> next_difficulty(const std::vector<PublishOutcome> &results, unsigned mined,
                                        unsigned max_pow) {
    std::optional<unsigned> next;
    for (const PublishOutcome &result : results) {
        const auto asked = result.result == PublishOutcome::Kind::refused
                               ? quorvel::relay::asked_difficulty(result.message)
                               : std::nullopt;
        // With 20 bits mined and a maximum of 32, refusals asking for 24, 28 and 40 give 28. A
        // request at or below what was mined is passed over, as it gives no reason to mine higher.
        if (asked && *asked > mined && *asked <= max_pow) {
            next = std::max(next.value_or(0), *asked);
        }
    }
    return next;
}

void print_line_of(const RelayUrl &url, const PublishOutcome &outcome) {
    switch (outcome.result) {
        case PublishOutcome::Kind::accepted:
            std::fprintf(stderr, "%s: accepted\n", url.text.c_str());
            return;
        case PublishOutcome::Kind::refused:
            std::fprintf(stderr, "%s: refused: %s\n", url.text.c_str(), outcome.message.c_str());
            return;
        case PublishOutcome::Kind::failed:
            std::fprintf(stderr, "%s: failed: %s\n", url.text.c_str(), outcome.message.c_str());
            return;
    }
}

// Holds references to the options and the input, so both have to outlive it.
class Publication {
  public:
    Publication(const PostOptions &options, PostInput &input)
        : options_(options),
          input_(input),
          client_({std::chrono::seconds(options.timeout_seconds),
                   options.ca_file != nullptr ? options.ca_file : ""}) {}

    int run() {
        const std::vector<int> min_pows = client_.announced_min_pows(options_.relays);
        lines_ = give_up_demanding(options_, min_pows);
        unsigned difficulty = first_difficulty(options_, min_pows);
        std::optional<SignedEvent> event = prepare(difficulty);
        // Each further round has a strictly higher difficulty. When prepare gives no event, the
        // loop is left for the failing return, and finish prints neither event nor relay lines.
        for (int round = 1; event; ++round) {
            const std::vector<PublishOutcome> results = publish(*event);
            const auto asked = next_difficulty(results, difficulty, options_.max_pow);
            // Without a key a changed event could not be signed, so the first round is the last.
            if (!asked || !input_.has_key || round == kMaxRounds) {
                return finish(*event);
            }
            difficulty = *asked;
            event = prepare(difficulty);
        }
        return EXIT_FAILURE;
    }

  private:
    // The event to publish at this difficulty: mined and signed, or as it was read.
    std::optional<SignedEvent> prepare(unsigned difficulty) {
        if (!input_.has_key) {
            return to_signed_event(input_.event.get());
        }
        // Starts from the event as it was read, not from the last round's result.
        const CjsonPtr mined =
            mine_event(input_.event.get(), input_.key, difficulty, thread_count());
        return mined ? to_signed_event(mined.get()) : std::nullopt;
    }

    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    unsigned thread_count() const {
        return options_.threads != 0 ? options_.threads
                                     : std::max(1U, std::thread::hardware_concurrency());
    }

    std::vector<PublishOutcome> publish(const SignedEvent &event) {
        std::vector<RelayUrl> relays;
        for (const std::size_t i : lines_.active) {
            relays.push_back(options_.relays[i]);
        }
        const quorvel::relay::AuthSigner sign =
            input_.has_key
                ? [this](
                      const RelayUrl &url,
                      std::string_view challenge) { return sign_auth(input_.key, url, challenge); }
                : quorvel::relay::AuthSigner{};
        std::vector<PublishOutcome> results = client_.publish(relays, event, sign);
        for (std::size_t k = 0; k < results.size(); ++k) {
            // results[k] answers relays[k], which is relay active[k] of the command line: with
            // active {0, 2}, results[1] goes to outcomes[2]. A later round overwrites the earlier
            // outcome.
            lines_.outcomes[lines_.active[k]] = results[k];
        }
        return results;
    }

    // Needs a publish before it: each slot is dereferenced, and those of active relays are filled
    // only there.
    int finish(const SignedEvent &event) {
        const bool printed = quorvel::cli::print_line(event.json);
        // Starting from printed makes a failed write of the event a failure even when every relay
        // accepted it.
        bool all_accepted = printed;
        for (std::size_t i = 0; i < options_.relays.size(); ++i) {
            print_line_of(options_.relays[i], *lines_.outcomes[i]);
            all_accepted =
                all_accepted && lines_.outcomes[i]->result == PublishOutcome::Kind::accepted;
        }
        return all_accepted ? EXIT_SUCCESS : EXIT_FAILURE;
    }

    const PostOptions &options_;
    PostInput &input_;
    quorvel::relay::RelayClient client_;
    RelayLines lines_;
};

}  // namespace

int post_event(const PostOptions &options) {
    PostInput input;
    if (!read_post_input(options, input)) {
        return EXIT_FAILURE;
    }
    // The constructor stands inside the try too, so an exception while the client is set up also
    // ends in a message and a failing status.
    try {
        Publication run(options, input);
        return run.run();
    } catch (const std::exception &error) {
        quorvel::cli::report_error("%s", error.what());
        return EXIT_FAILURE;
    }
}
