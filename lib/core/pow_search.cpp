#include "core/pow_search.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "core/debug_log.h"
#include "core/event_serialization.h"
#include "core/hex.h"
#include "core/nonce_hasher.h"
#include "core/nonce_placement.h"
#include "core/nonce_tag.h"
#include "core/nonce_template.h"
#include "core/pow_event.h"
#include "internal/cjson_owner.h"
#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/engine.h"

namespace {

using quorvel::CjsonPtr;
using quorvel::SearchKey;

constexpr std::uint64_t kDefaultMaxAttempts = 10000000;
constexpr std::uint64_t kClockInterval = 10000;
constexpr int kDefaultTarget = 4;

constexpr std::array<const char *, 4> kMovedMembers = {"id", "sig", "tags", "created_at"};

// Gives the event the candidate's pubkey (in the input's own place, else just
// before "id") and moves the winner's id, sig (none when unsigned), tags and created_at to the end.
// The members are taken from the candidate, so nothing is copied and nothing can fail halfway.
void rewrite_event(cJSON *event, cJSON *candidate) {
    cJSON *pubkey = cJSON_DetachItemFromObjectCaseSensitive(candidate, "pubkey");
    if (cJSON *own = cJSON_GetObjectItem(event, "pubkey"); own != nullptr) {
        cJSON_ReplaceItemViaPointer(event, own, pubkey);
    } else {
        cJSON_AddItemToObjectCS(event, "pubkey", pubkey);
    }
    for (const char *name : kMovedMembers) {
        cJSON_DeleteItemFromObject(event, name);
    }
    for (const char *name : kMovedMembers) {
        cJSON_AddItemToObjectCS(event, name,
                                cJSON_DetachItemFromObjectCaseSensitive(candidate, name));
    }
}

struct SearchSettings {
    int target = 0;
    std::uint64_t start = 0;
    std::uint64_t step = 1;
    std::uint64_t placement = 0;  // nonce_placement
    std::uint64_t max_attempts = kDefaultMaxAttempts;
    int *stop = nullptr;
    time_t deadline = 0;
    unsigned log_seconds = 0;
    nostr_pow_progress_callback callback = nullptr;
    void *user_data = nullptr;
    std::uint64_t *attempts_seen = nullptr;
    int *best_seen = nullptr;
    const char *log_path = nullptr;
    // The event's own created_at, kept instead of the clock's.
    std::optional<time_t> created_at;
};

// Nonces stop at 2^64 - 1: the attempts whose nonce start + k * step fits.
std::uint64_t attempts_that_fit(std::uint64_t start, std::uint64_t step, std::uint64_t wanted) {
    const std::uint64_t last_attempt = (std::numeric_limits<std::uint64_t>::max() - start) / step;
    return last_attempt < wanted - 1 ? last_attempt + 1 : wanted;
}

SearchSettings settings_from(const nostr_pow_options &options) {
    SearchSettings settings;
    settings.target = options.target_difficulty < 0 ? kDefaultTarget : options.target_difficulty;
    settings.start = options.start_nonce;
    settings.step = options.nonce_step == 0 ? 1 : options.nonce_step;
    settings.placement = options.nonce_placement;
    settings.max_attempts = options.max_attempts == 0 ? kDefaultMaxAttempts : options.max_attempts;
    settings.stop = options.stop;
    settings.deadline = static_cast<time_t>(options.deadline);
    settings.log_seconds = options.progress_log_seconds;
    settings.callback = options.progress_callback;
    settings.user_data = options.user_data;
    settings.attempts_seen = options.attempts_seen;
    settings.best_seen = options.best_seen;
    settings.log_path = options.log_path;
    return settings;
}

bool stop_requested(const int *stop) {
    return stop != nullptr && __atomic_load_n(stop, __ATOMIC_RELAXED) != 0;
}

// A search that succeeds raises the stop flag it shares with others before it logs its event:
// of them all only one logs and returns a success, so the last event logged is the one used.
// False when the flag was raised first, by another's success or by the end of the run.
bool claim_success(int *stop) {
    int unset = 0;
    return stop == nullptr ||
           __atomic_compare_exchange_n(stop, &unset, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// One search call: the counters, the clock and the current template.
class Search {
  public:
    Search(cJSON *event, const SearchKey &key, const SearchSettings &settings,
           const quorvel::PowEventFields &fields)
        : event_(event),
          settings_(settings),
          fields_(fields),
          key_(key),
          hasher_(quorvel::sha256::search_engine()),
          nonces_(hasher_.width()),
          changing_digits_(quorvel::changing_digits(settings.step)) {}

    int run(std::uint64_t &attempts, std::uint64_t &base) {
        place_nonces();
        base = base_;
        const int status = search(attempts);
        publish(attempts);
        return status;
    }

  private:
    int search(std::uint64_t &attempts);
    // Tells the watchers the attempts made since the last time, and the best so far.
    void publish(std::uint64_t attempts);
    // Picks the base from the event's layout, the same for every search of this event.
    void place_nonces();
    std::uint64_t nonce_at(std::uint64_t attempt) const {
        return first_nonce_ + attempt * settings_.step;
    }
    // Reads the clock; false when the search must end here.
    bool on_clock(std::uint64_t attempt);
    int ensure_template(std::uint64_t nonce);
    std::uint64_t segment_end(std::uint64_t attempt, std::uint64_t nonce) const;
    // Hashes attempts `attempt` to `attempt + size - 1`; the index of the
    // first that meets the target, or size.
    std::size_t try_batch(std::uint64_t attempt, std::size_t size);
    int finish(std::uint64_t nonce, std::uint64_t attempts, int difficulty,
               const std::array<unsigned char, 32> &fast_id);

    cJSON *event_;
    const SearchSettings &settings_;
    const quorvel::PowEventFields &fields_;
    const SearchKey key_;
    quorvel::NonceHasher hasher_;
    std::vector<std::uint64_t> nonces_;
    const unsigned changing_digits_;
    std::uint64_t base_ = 0;
    std::uint64_t first_nonce_ = 0;
    std::uint64_t max_attempts_ = 0;
    quorvel::NonceTemplate template_;
    bool has_template_ = false;
    time_t created_at_ = 0;
    std::optional<time_t> last_log_;
    int interval_best_ = 0;
    int overall_best_ = 0;
    std::uint64_t published_ = 0;
};

void Search::publish(std::uint64_t attempts) {
    if (settings_.attempts_seen != nullptr) {
        __atomic_add_fetch(settings_.attempts_seen, attempts - published_, __ATOMIC_RELAXED);
    }
    published_ = attempts;
    if (settings_.best_seen != nullptr) {
        int best = __atomic_load_n(settings_.best_seen, __ATOMIC_RELAXED);
        while (overall_best_ > best &&
               !__atomic_compare_exchange_n(settings_.best_seen, &best, overall_best_, true,
                                            __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        }
    }
}

bool Search::on_clock(std::uint64_t attempt) {
    if (stop_requested(settings_.stop)) {
        return false;
    }
    const time_t now = std::time(nullptr);
    created_at_ = settings_.created_at.value_or(now);
    if (settings_.deadline != 0 && now >= settings_.deadline) {
        return false;
    }
    const bool due = settings_.log_seconds == 0 || !last_log_ ||
                     now - *last_log_ >= static_cast<time_t>(settings_.log_seconds);
    if (due) {
        quorvel::debug_log::progress(settings_.log_path, attempt, interval_best_, overall_best_,
                                     settings_.target);
        interval_best_ = 0;
        last_log_ = now;
    }
    return true;
}

void Search::place_nonces() {
    if (settings_.placement != 0) {
        // Any nonce shows the layout; one the search cannot build leaves it unplaced, to fail.
        quorvel::NonceTemplate probe;
        const time_t created_at = settings_.created_at.value_or(std::time(nullptr));
        if (probe.build(fields_, key_.pubkey_hex, settings_.target, created_at, 0u, 1) ==
            NOSTR_SUCCESS) {
            base_ = quorvel::placed_base(
                {probe.nonce_offset(), probe.nonce_length(), probe.text_size()},
                settings_.placement);
        }
    }
    // A start beyond 2^64 - 1 - base leaves no nonce that fits.
    max_attempts_ = __builtin_add_overflow(base_, settings_.start, &first_nonce_)
                        ? 0
                        : attempts_that_fit(first_nonce_, settings_.step, settings_.max_attempts);
}

int Search::ensure_template(std::uint64_t nonce) {
    if (has_template_ && template_.holds(nonce, created_at_)) {
        return NOSTR_SUCCESS;
    }
    has_template_ = false;
    const int status = template_.build(fields_, key_.pubkey_hex, settings_.target, created_at_,
                                       nonce, changing_digits_);
    if (status != NOSTR_SUCCESS) {
        return status;
    }
    hasher_.load(template_);
    has_template_ = true;
    return NOSTR_SUCCESS;
}

// The attempts from `attempt` on that share its clock reading, its nonce length
// and the digits before the changing ones, and so one template; never none.
std::uint64_t Search::segment_end(std::uint64_t attempt, std::uint64_t nonce) const {
    std::uint64_t length =
        std::min(max_attempts_ - attempt, kClockInterval - attempt % kClockInterval);
    const unsigned changing = std::min(changing_digits_, quorvel::decimal_digits(nonce));
    if (changing < std::numeric_limits<std::uint64_t>::digits10 + 1) {
        const std::uint64_t span = quorvel::power_of_ten(changing);
        length = std::min(length, (span - 1 - nonce % span) / settings_.step + 1);
    }
    return attempt + length;
}

int Search::finish(std::uint64_t nonce, std::uint64_t attempts, int difficulty,
                   const std::array<unsigned char, 32> &fast_id) {
    CjsonPtr tags;
    if (int status = quorvel::build_candidate_tags(fields_.tags, nonce, settings_.target, tags);
        status != NOSTR_SUCCESS) {
        return status;
    }
    // Signing is deterministic: this is the very candidate that was hashed.
    CjsonPtr candidate = key_.make_candidate(key_.maker, fields_, std::move(tags), created_at_);
    if (!candidate) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    const char *id_hex = cJSON_GetStringValue(cJSON_GetObjectItem(candidate.get(), "id"));
    std::array<unsigned char, 32> id{};
    if (id_hex == nullptr || !quorvel::hex_to_bytes(id_hex, id.data(), id.size()) ||
        id != fast_id) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    if (!claim_success(settings_.stop)) {
        return NOSTR_ERROR_CRYPTO_FAILED;
    }
    quorvel::debug_log::success(settings_.log_path, difficulty, settings_.target, nonce, attempts,
                                candidate.get());
    rewrite_event(event_, candidate.get());
    return NOSTR_SUCCESS;
}

std::size_t Search::try_batch(std::uint64_t attempt, std::size_t size) {
    const std::uint64_t first = nonce_at(attempt);
    for (std::size_t lane = 0; lane < nonces_.size(); ++lane) {
        // Lanes past the batch repeat its last nonce; their results are dropped.
        nonces_[lane] = first + std::min(lane, size - 1) * settings_.step;
    }
    hasher_.hash(nonces_.data());
    // Most batches have no winner and nobody to tell about each lane.
    if (settings_.callback == nullptr) {
        if (const int best = hasher_.best_leading_zero_bits(); best < settings_.target) {
            interval_best_ = std::max(interval_best_, best);
            overall_best_ = std::max(overall_best_, best);
            return size;
        }
    }
    int best = 0;
    for (std::size_t lane = 0; lane < size; ++lane) {
        const int difficulty = hasher_.leading_zero_bits(lane);
        best = std::max(best, difficulty);
        if (settings_.callback != nullptr) {
            settings_.callback(difficulty, nonces_[lane], settings_.user_data);
        }
        if (difficulty >= settings_.target) {
            size = lane;
            break;
        }
    }
    interval_best_ = std::max(interval_best_, best);
    overall_best_ = std::max(overall_best_, best);
    return size;
}

int Search::search(std::uint64_t &attempts) {
    std::uint64_t attempt = 0;
    while (attempt < max_attempts_) {
        if (attempt % kClockInterval == 0) {
            publish(attempt);
            if (!on_clock(attempt)) {
                return NOSTR_ERROR_CRYPTO_FAILED;
            }
        }
        const std::uint64_t nonce = nonce_at(attempt);
        if (int status = ensure_template(nonce); status != NOSTR_SUCCESS) {
            return status;
        }
        const std::uint64_t end = segment_end(attempt, nonce);
        while (attempt < end) {
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(nonces_.size(), end - attempt));
            const std::size_t winner = try_batch(attempt, size);
            if (winner < size) {
                attempts = attempt + winner + 1;
                return finish(nonces_[winner], attempts, hasher_.leading_zero_bits(winner),
                              hasher_.digest(winner));
            }
            attempt += size;
            attempts = attempt;
        }
    }
    quorvel::debug_log::failure(settings_.log_path, max_attempts_);
    return NOSTR_ERROR_CRYPTO_FAILED;
}

// The event's "created_at" when it is a whole number that a double holds exactly.
std::optional<time_t> own_created_at(const cJSON *event) {
    constexpr double kLargestExact = 9007199254740992.0;  // 2^53
    const cJSON *created_at = cJSON_GetObjectItemCaseSensitive(event, "created_at");
    if (!cJSON_IsNumber(created_at) || created_at->valuedouble < 0 ||
        created_at->valuedouble > kLargestExact ||
        created_at->valuedouble !=
            static_cast<double>(static_cast<std::int64_t>(created_at->valuedouble))) {
        return std::nullopt;
    }
    return static_cast<time_t>(created_at->valuedouble);
}

}  // namespace

namespace quorvel {

int search_event(cJSON *event, const SearchKey &key, nostr_pow_options *options) {
    if (event == nullptr || options == nullptr) {
        return NOSTR_ERROR_INVALID_INPUT;
    }
    options->attempts = 0;
    options->nonce_base = 0;
    SearchSettings settings = settings_from(*options);
    if (settings.target == 0) {
        return NOSTR_SUCCESS;
    }
    if (options->keep_created_at != 0) {
        settings.created_at = own_created_at(event);
        if (!settings.created_at) {
            return NOSTR_ERROR_INVALID_INPUT;
        }
    }
    quorvel::PowEventFields fields;
    switch (quorvel::read_pow_event(event, fields).problem) {
        case quorvel::PowEventProblem::none:
            break;
        case quorvel::PowEventProblem::out_of_memory:
            return NOSTR_ERROR_MEMORY_FAILED;
        default:
            return NOSTR_ERROR_INVALID_INPUT;
    }
    try {
        Search search(event, key, settings, fields);
        return search.run(options->attempts, options->nonce_base);
    } catch (const std::bad_alloc &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
}

CjsonPtr make_unsigned_candidate(const void *pubkey_hex, const PowEventFields &fields,
                                 CjsonPtr tags, time_t created_at) {
    CjsonPtr candidate = build_unsigned_event(static_cast<const char *>(pubkey_hex), created_at,
                                              fields.kind, std::move(tags), fields.content);
    const CjsonText text = candidate ? serialize_for_id(candidate.get()) : nullptr;
    if (!text) {
        return nullptr;
    }
    const std::array<unsigned char, 32> id = id_of_serialization(text.get());
    std::array<char, 2 * id.size() + 1> id_hex{};
    bytes_to_hex(id.data(), id.size(), id_hex.data());
    return cJSON_AddStringToObject(candidate.get(), "id", id_hex.data()) != nullptr
               ? std::move(candidate)
               : nullptr;
}

}  // namespace quorvel
