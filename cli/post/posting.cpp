#include "posting.h"

#include <quorvel.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "post_mining.h"
#include "pow_refusal.h"
#include "relay_client.h"
#include "terminal_text.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::cli::escape_for_terminal;
using quorvel::relay::PowRefusal;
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

// Every relay's latest outcome, the version of the event it accepted, and
// which relays are still published to.
struct RelayLines {
    std::vector<std::optional<PublishOutcome>> outcomes;
    std::vector<std::optional<std::size_t>> accepted_version;
    std::vector<std::size_t> active;  // indices of the relays published to
};

RelayLines give_up_demanding(const PostOptions &options, const std::vector<int> &min_pows) {
    RelayLines lines;
    lines.outcomes.resize(options.relays.size());
    lines.accepted_version.resize(options.relays.size());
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

std::optional<PowRefusal> pow_refusal_of(const PublishOutcome &outcome) {
    return outcome.result == PublishOutcome::Kind::refused
               ? quorvel::relay::read_pow_refusal(outcome.message)
               : std::nullopt;
}

// The highest difficulty a refusal about the event's work asks for, above the
// one mined and within --max-pow; nullopt when no refusal asks for one.
std::optional<unsigned> next_difficulty(const std::vector<PublishOutcome> &results, unsigned mined,
                                        unsigned max_pow) {
    std::optional<unsigned> next;
    for (const PublishOutcome &result : results) {
        const auto refusal = pow_refusal_of(result);
        if (refusal && !refusal->about_key && refusal->need && *refusal->need > mined &&
            *refusal->need <= max_pow) {
            next = std::max(next.value_or(0), *refusal->need);
        }
    }
    return next;
}

// Whether a later version could change the relay's answer: not once it
// accepted one, nor when it asks for work on the key.
bool awaits_another_version(const RelayLines &lines, std::size_t relay) {
    const auto refusal = pow_refusal_of(*lines.outcomes[relay]);
    return !lines.accepted_version[relay] && !(refusal && refusal->about_key);
}

// How the run's mining went, for what the lines add to a refusal.
struct MiningProgress {
    unsigned max_pow;
    unsigned mined = 0;  // the difficulty of the last version published
    std::uint32_t mine_timeout_seconds;
    bool timed_out = false;  // mining for a later version ran out of time
};

std::string key_work_note(const PowRefusal &refusal) {
    if (!refusal.need) {
        return " (the key itself needs the work, which mining the event cannot give: "
               "quorvel-key mine --pow N finds a key with N leading zero bits)";
    }
    const std::string bits = std::to_string(*refusal.need);
    return " (the key itself needs the work: a key with " + bits +
           " leading zero bits, as quorvel-key mine --pow " + bits + " finds)";
}

// What a refusal about proof of work asks that was not done, and why.
std::string refusal_note(const PowRefusal &refusal, const MiningProgress &mining) {
    if (refusal.about_key) {
        return key_work_note(refusal);
    }
    if (!refusal.need) {
        return " (no difficulty it asks for can be told from it)";
    }
    const std::string asks = " (asks " + std::to_string(*refusal.need);
    if (*refusal.need > mining.max_pow) {
        return asks + ", more than --max-pow " + std::to_string(mining.max_pow) + ")";
    }
    if (mining.timed_out && *refusal.need > mining.mined) {
        return asks + "; mining to it ran past --mine-timeout " +
               std::to_string(mining.mine_timeout_seconds) + ")";
    }
    return {};
}

std::string notices_note(const PublishOutcome &outcome) {
    if (outcome.notice_count == 0) {
        return {};
    }
    std::string note = " (NOTICE: " + escape_for_terminal(outcome.first_notice);
    if (outcome.notice_count > 1) {
        note += "; " + std::to_string(outcome.notice_count - 1) + " more";
    }
    return note + ")";
}

// One line for the relay, whatever it said: its words are escaped, and the
// URL goes through the key filter as error lines do.
void print_line_of(const RelayUrl &url, const PublishOutcome &outcome, const std::string &note) {
    const char *verdict = outcome.result == PublishOutcome::Kind::accepted  ? "accepted"
                          : outcome.result == PublishOutcome::Kind::refused ? "refused: "
                                                                            : "failed: ";
    std::fprintf(stderr, "%s: %s%s%s%s\n", quorvel::cli::ShownText(url.text).c_str(), verdict,
                 escape_for_terminal(outcome.message).c_str(), note.c_str(),
                 notices_note(outcome).c_str());
}

// One event of the input, published to every relay: mined first when it is to be, and again
// when a relay asks for more work, within --mine-timeout.
class Publication {
  public:
    // mining_left: what is left of --mine-timeout, which the events of the run share.
    Publication(const PostOptions &options, const PostInput &input, const PostEvent &item,
                quorvel::relay::RelayClient &client,
                std::chrono::steady_clock::duration &mining_left)
        : options_(options),
          input_(input),
          item_(item),
          client_(client),
          mining_{options.max_pow, 0, options.mine_timeout_seconds},
          mining_left_(mining_left) {}

    int run(const std::vector<int> &min_pows) {
        lines_ = give_up_demanding(options_, min_pows);
        mining_.mined = first_difficulty(options_, min_pows);
        std::optional<SignedEvent> event = prepare(mining_.mined);
        if (!event) {
            return exit_status_.value_or(EXIT_FAILURE);
        }
        for (int round = 1;; ++round) {
            const std::vector<PublishOutcome> results = publish(*event);
            const auto asked = next_difficulty(results, mining_.mined, options_.max_pow);
            if (!asked || !item_.mine || round == kMaxRounds) {
                break;
            }
            event = prepare(*asked);
            if (!event) {
                if (!mining_.timed_out) {
                    return exit_status_.value_or(EXIT_FAILURE);
                }
                break;
            }
            mining_.mined = *asked;
        }
        return finish();
    }

  private:
    // The event to publish at this difficulty: mined and signed, or as it was
    // read; nullopt after reporting why, or once mining ran out of time.
    std::optional<SignedEvent> prepare(unsigned difficulty) {
        if (!item_.mine) {
            return to_signed_event(item_.event.get());
        }
        const auto started = std::chrono::steady_clock::now();
        const MinedEvent mined =
            mining_left_ > std::chrono::steady_clock::duration::zero() ||
                    options_.mine_timeout_seconds == 0
                ? mine_event(item_.event.get(), input_.key, difficulty,
                             {thread_count(), mining_seconds_left(),
                              options_.debug_log != nullptr ? options_.debug_log : ""})
                : MinedEvent{nullptr, true, std::nullopt};
        exit_status_ = mined.exit_status;
        mining_left_ -= std::chrono::steady_clock::now() - started;
        if (mined.timed_out && versions_.empty()) {
            quorvel::cli::report_error("Mining timeout reached (--mine-timeout %u)",
                                       options_.mine_timeout_seconds);
        }
        mining_.timed_out = mined.timed_out;
        return mined.event ? to_signed_event(mined.event.get()) : std::nullopt;
    }

    // The seconds this search may take; 0: no limit. Only the time spent mining
    // counts: publishing in between does not.
    std::uint32_t mining_seconds_left() const {
        if (options_.mine_timeout_seconds == 0) {
            return 0;
        }
        // Rounded up: the search may end a little late, never early.
        return static_cast<std::uint32_t>(
            std::chrono::ceil<std::chrono::seconds>(mining_left_).count());
    }

    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    unsigned thread_count() const {
        return options_.threads != 0 ? options_.threads
                                     : std::max(1U, std::thread::hardware_concurrency());
    }

    std::vector<PublishOutcome> publish(const SignedEvent &event) {
        std::vector<std::size_t> targets;
        for (const std::size_t i : lines_.active) {
            if (versions_.empty() || awaits_another_version(lines_, i)) {
                targets.push_back(i);
            }
        }
        versions_.push_back(event);
        std::vector<RelayUrl> relays;
        for (const std::size_t i : targets) {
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
            lines_.outcomes[targets[k]] = results[k];
            if (results[k].result == PublishOutcome::Kind::accepted) {
                lines_.accepted_version[targets[k]] = versions_.size() - 1;
            }
        }
        return results;
    }

    // The version printed: the latest that a relay accepted, else the last one sent.
    std::size_t printed_version() const {
        std::optional<std::size_t> latest;
        for (const auto &version : lines_.accepted_version) {
            if (version) {
                latest = std::max(latest.value_or(0), *version);
            }
        }
        return latest.value_or(versions_.size() - 1);
    }

    std::string note_for(std::size_t relay, std::size_t printed) const {
        const PublishOutcome &outcome = *lines_.outcomes[relay];
        if (const auto version = lines_.accepted_version[relay]; version && *version != printed) {
            return " (an earlier version, id " + versions_[*version].id + ")";
        }
        const auto refusal = pow_refusal_of(outcome);
        return refusal ? refusal_note(*refusal, mining_) : std::string();
    }

    int finish() {
        const std::size_t printed = printed_version();
        bool all_accepted = quorvel::cli::print_line(versions_[printed].json);
        for (std::size_t i = 0; i < options_.relays.size(); ++i) {
            print_line_of(options_.relays[i], *lines_.outcomes[i], note_for(i, printed));
            all_accepted = all_accepted && lines_.accepted_version[i].has_value();
        }
        return all_accepted ? EXIT_SUCCESS : EXIT_FAILURE;
    }

    const PostOptions &options_;
    const PostInput &input_;
    const PostEvent &item_;
    quorvel::relay::RelayClient &client_;
    RelayLines lines_;
    MiningProgress mining_;
    std::chrono::steady_clock::duration &mining_left_;  // of --mine-timeout
    std::vector<SignedEvent> versions_;                 // every version published, in order
    std::optional<int> exit_status_;  // what the last mining ended the command with, if it did
};

}  // namespace

int post_event(const PostOptions &options) {
    PostInput input;
    if (!read_post_input(options, input)) {
        return EXIT_FAILURE;
    }
    try {
        quorvel::relay::RelayClient client({std::chrono::seconds(options.timeout_seconds),
                                            options.ca_file != nullptr ? options.ca_file : ""});
        const std::vector<int> min_pows = client.announced_min_pows(options.relays);
        std::chrono::steady_clock::duration mining_left =
            std::chrono::seconds(options.mine_timeout_seconds);
        bool all_accepted = true;
        for (const PostEvent &item : input.events) {
            Publication publication(options, input, item, client, mining_left);
            const int status = publication.run(min_pows);
            // A stop signal ends the command, as it ends quorvel-mine.
            if (status > EXIT_FAILURE) {
                return status;
            }
            all_accepted = status == EXIT_SUCCESS && all_accepted;
        }
        return all_accepted ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception &error) {
        quorvel::cli::report_error("%s", error.what());
        return EXIT_FAILURE;
    }
}
