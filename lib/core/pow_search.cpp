#include "core/pow_search.h"

#include <quorvel.h>

#include <algorithm>
#include <array>
#include <bit>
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
using quorvel::PreparedSearch;

constexpr std::uint64_t kDefaultMaxAttempts = 10000000;
constexpr std::uint64_t kClockInterval = 10000;
constexpr int kDefaultTarget = 4;

struct SearchSettings {
    std::uint64_t start = 0;
    std::uint64_t step = 1;
    std::uint64_t max_attempts = kDefaultMaxAttempts;
    int *stop = nullptr;
    time_t deadline = 0;
    unsigned log_seconds = 0;
    nostr_pow_progress_callback callback = nullptr;
    void *user_data = nullptr;
    std::uint64_t *attempts_seen = nullptr;
    int *best_seen = nullptr;
    const char *log_path = nullptr;
};

// Nonces stop at 2^64 - 1: the attempts whose nonce start + k * step fits.
std::uint64_t attempts_that_fit(std::uint64_t start, std::uint64_t step, std::uint64_t wanted) {
    const std::uint64_t last_attempt = (std::numeric_limits<std::uint64_t>::max() - start) / step;
    return last_attempt < wanted - 1 ? last_attempt + 1 : wanted;
}

SearchSettings settings_from(const nostr_pow_options &options) {
    SearchSettings settings;
    settings.start = options.start_nonce;
    settings.step = options.nonce_step == 0 ? 1 : options.nonce_step;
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
    Search(const PreparedSearch &prepared, const SearchSettings &settings, CjsonPtr &winner)
        : prepared_(prepared),
          settings_(settings),
          winner_(winner),
          target_(prepared.target()),
          first_word_limit_(target_ <= 0    ? UINT32_MAX
                            : target_ >= 32 ? 0
                                            : UINT32_MAX >> target_),
          hasher_(quorvel::sha256::search_engine()),
          nonces_(hasher_.width()),
          changing_digits_(quorvel::changing_digits(settings.step)) {}

    int run(std::uint64_t &attempts) {
        fit_nonces();
        const int status = search(attempts);
        publish(attempts);
        return status;
    }

  private:
    int search(std::uint64_t &attempts);
    // Tells the watchers the attempts made since the last time, and the best so far.
    void publish(std::uint64_t attempts);
    // The attempts whose nonces fit above the prepared base.
    void fit_nonces();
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
    // Hashes whole batches from `attempt` until one may hold a winner or `batches` are done,
    // all inside the engine; the attempts of the batches before the last, which stays to judge.
    std::uint64_t run_batches(std::uint64_t attempt, std::uint64_t batches);
    void set_nonces(std::uint64_t attempt, std::size_t size);
    // The index of the first of the last batch's `size` attempts that meets the target, or size.
    std::size_t judge_batch(std::size_t size);
    void note_best(int best) noexcept {
        interval_best_ = std::max(interval_best_, best);
        overall_best_ = std::max(overall_best_, best);
    }
    int finish(std::uint64_t nonce, std::uint64_t attempts, int difficulty,
               const std::array<unsigned char, 32> &fast_id);

    const PreparedSearch &prepared_;
    const SearchSettings &settings_;
    CjsonPtr &winner_;
    const int target_;
    // The highest first id word that has target_ leading zero bits, or 32 when more are wanted.
    const std::uint32_t first_word_limit_;
    quorvel::NonceHasher hasher_;
    std::vector<std::uint64_t> nonces_;
    const unsigned changing_digits_;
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
    created_at_ = prepared_.own_created_at().value_or(now);
    if (settings_.deadline != 0 && now >= settings_.deadline) {
        return false;
    }
    const bool due = settings_.log_seconds == 0 || !last_log_ ||
                     now - *last_log_ >= static_cast<time_t>(settings_.log_seconds);
    if (due) {
        quorvel::debug_log::progress(settings_.log_path, attempt, interval_best_, overall_best_,
                                     target_);
        interval_best_ = 0;
        last_log_ = now;
    }
    return true;
}

void Search::fit_nonces() {
    // A start beyond 2^64 - 1 - base leaves no nonce that fits.
    max_attempts_ = __builtin_add_overflow(prepared_.base(), settings_.start, &first_nonce_)
                        ? 0
                        : attempts_that_fit(first_nonce_, settings_.step, settings_.max_attempts);
}

int Search::ensure_template(std::uint64_t nonce) {
    if (has_template_ && template_.holds(nonce, created_at_)) {
        return NOSTR_SUCCESS;
    }
    has_template_ = false;
    const int status = template_.build(prepared_.text(), created_at_, nonce, changing_digits_);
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
    if (int status = quorvel::build_candidate_tags(prepared_.fields().tags, nonce, target_, tags);
        status != NOSTR_SUCCESS) {
        return status;
    }
    // Signing is deterministic: this is the very candidate that was hashed.
    CjsonPtr candidate = prepared_.winners().make(prepared_.fields(), std::move(tags), created_at_);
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
    quorvel::debug_log::success(settings_.log_path, difficulty, target_, nonce, attempts,
                                candidate.get());
    winner_ = std::move(candidate);
    return NOSTR_SUCCESS;
}

void Search::set_nonces(std::uint64_t attempt, std::size_t size) {
    const std::uint64_t first = nonce_at(attempt);
    for (std::size_t lane = 0; lane < nonces_.size(); ++lane) {
        // Lanes past the batch repeat its last nonce; their results are dropped.
        nonces_[lane] = first + std::min(lane, size - 1) * settings_.step;
    }
}

// Inlined into both callers: a call per batch costs the widest engines a few percent.
[[gnu::always_inline]] inline std::size_t Search::judge_batch(std::size_t size) {
    // Most batches have no winner and nobody to tell about each lane.
    if (settings_.callback == nullptr) {
        if (const int best = hasher_.best_leading_zero_bits(); best < target_) {
            note_best(best);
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
        if (difficulty >= target_) {
            size = lane;
            break;
        }
    }
    note_best(best);
    return size;
}

std::size_t Search::try_batch(std::uint64_t attempt, std::size_t size) {
    set_nonces(attempt, size);
    hasher_.hash(nonces_.data());
    return judge_batch(size);
}

std::uint64_t Search::run_batches(std::uint64_t attempt, std::uint64_t batches) {
    const std::uint64_t done =
        hasher_.run(nonce_at(attempt), settings_.step, batches, first_word_limit_);
    // A lowest word of 0 is in the last batch, which judge_batch() sees.
    if (const std::uint32_t lowest = hasher_.run_lowest(); lowest != 0) {
        note_best(std::countl_zero(lowest));
    }
    const std::uint64_t before_last = (done - 1) * nonces_.size();
    set_nonces(attempt + before_last, nonces_.size());
    return before_last;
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
            std::size_t winner = 0;
            if (hasher_.runs() && settings_.callback == nullptr && size == nonces_.size()) {
                attempt += run_batches(attempt, (end - attempt) / size);
                winner = judge_batch(size);
            } else {
                winner = try_batch(attempt, size);
            }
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
std::optional<time_t> created_at_of(const cJSON *event) {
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

constexpr std::array<const char *, 4> kMovedMembers = {"id", "sig", "tags", "created_at"};

class UnsignedWinners final : public quorvel::WinnerMaker {
  public:
    explicit UnsignedWinners(std::string pubkey_hex) : pubkey_hex_(std::move(pubkey_hex)) {}

    CjsonPtr make(const quorvel::PowEventFields &fields, CjsonPtr tags,
                  time_t created_at) const override {
        CjsonPtr candidate = quorvel::build_unsigned_event(
            pubkey_hex_.c_str(), created_at, fields.kind, std::move(tags), fields.content);
        const quorvel::CjsonText text =
            candidate ? quorvel::serialize_for_id(candidate.get()) : nullptr;
        if (!text) {
            return nullptr;
        }
        const std::array<unsigned char, 32> id = quorvel::id_of_serialization(text.get());
        std::array<char, 2 * id.size() + 1> id_hex{};
        quorvel::bytes_to_hex(id.data(), id.size(), id_hex.data());
        return cJSON_AddStringToObject(candidate.get(), "id", id_hex.data()) != nullptr
                   ? std::move(candidate)
                   : nullptr;
    }

  private:
    const std::string pubkey_hex_;
};

}  // namespace

namespace quorvel {

std::unique_ptr<WinnerMaker> unsigned_winners(const std::string &pubkey_hex) {
    return std::make_unique<UnsignedWinners>(pubkey_hex);
}

int PreparedSearch::prepare(const cJSON *event, const std::string &pubkey_hex,
                            std::unique_ptr<const WinnerMaker> winners,
                            const nostr_pow_options &options,
                            std::unique_ptr<PreparedSearch> &out) {
    std::unique_ptr<PreparedSearch> search(new PreparedSearch);
    search->target_ = options.target_difficulty < 0 ? kDefaultTarget : options.target_difficulty;
    if (options.keep_created_at != 0) {
        search->created_at_ = created_at_of(event);
        if (!search->created_at_) {
            return NOSTR_ERROR_INVALID_INPUT;
        }
    }
    switch (read_pow_event(event, search->fields_).problem) {
        case PowEventProblem::none:
            break;
        case PowEventProblem::out_of_memory:
            return NOSTR_ERROR_MEMORY_FAILED;
        default:
            return NOSTR_ERROR_INVALID_INPUT;
    }
    search->winners_ = std::move(winners);
    const char *pubkey = pubkey_hex.empty() ? nullptr : pubkey_hex.c_str();
    if (int status = search->text_.build(search->fields_, pubkey, search->target_);
        status != NOSTR_SUCCESS) {
        return status;
    }
    search->place_nonces(options.nonce_placement);
    out = std::move(search);
    return NOSTR_SUCCESS;
}

// Picks the base from the event's layout, the same for every search of this event.
void PreparedSearch::place_nonces(std::uint64_t placement) {
    if (placement == 0) {
        return;
    }
    // Any nonce shows the layout; one the search cannot build leaves it unplaced, to fail.
    NonceTemplate probe;
    if (probe.build(text_, created_at_.value_or(std::time(nullptr)), 0u, 1) == NOSTR_SUCCESS) {
        base_ =
            placed_base({probe.nonce_offset(), probe.nonce_length(), probe.text_size()}, placement);
    }
}

int PreparedSearch::slice(nostr_pow_options &options, CjsonPtr &winner) const {
    options.attempts = 0;
    options.nonce_base = base_;
    const SearchSettings settings = settings_from(options);
    try {
        Search search(*this, settings, winner);
        return search.run(options.attempts);
    } catch (const std::bad_alloc &) {
        return NOSTR_ERROR_MEMORY_FAILED;
    }
}

// The members are taken from the winner, so nothing is copied and nothing can fail halfway.
void take_winner(cJSON *event, cJSON *winner) {
    cJSON *pubkey = cJSON_DetachItemFromObjectCaseSensitive(winner, "pubkey");
    if (cJSON *own = cJSON_GetObjectItem(event, "pubkey"); own != nullptr) {
        cJSON_ReplaceItemViaPointer(event, own, pubkey);
    } else {
        cJSON_AddItemToObjectCS(event, "pubkey", pubkey);
    }
    for (const char *name : kMovedMembers) {
        cJSON_DeleteItemFromObject(event, name);
    }
    for (const char *name : kMovedMembers) {
        cJSON_AddItemToObjectCS(event, name, cJSON_DetachItemFromObjectCaseSensitive(winner, name));
    }
}

}  // namespace quorvel
