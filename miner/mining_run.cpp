#include "mining_run.h"

#include <quorvel.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "internal/cjson_owner.h"
#include "run_watch.h"

namespace {

using quorvel::CjsonPtr;

constexpr useconds_t kRetryPauseMicros = 1000;
// At full speed a line every 10000 attempts would flood the progress file.
constexpr unsigned kProgressLogSeconds = 1;
// What a search call tries before it returns and the run's state is looked at.
constexpr std::uint64_t kAttemptsPerCall = 10000000;

class JobLock {
  public:
    explicit JobLock(mining_job &job) : mutex_(job.mutex) { pthread_mutex_lock(&mutex_); }
    JobLock(const JobLock &) = delete;
    JobLock &operator=(const JobLock &) = delete;
    ~JobLock() { pthread_mutex_unlock(&mutex_); }

  private:
    pthread_mutex_t &mutex_;
};

bool running(const mining_job &job) {
    return job.state.load(std::memory_order_relaxed) == MINING_RUNNING;
}

// Raised as the run ends, or first by the search that wins it, whose worker then ends it.
bool stop_raised(const mining_job &job) {
    return __atomic_load_n(&job.stop_search, __ATOMIC_RELAXED) != 0;
}

// Under the job's mutex: leaves MINING_RUNNING and tells the searches to stop.
void set_state(mining_job &job, MiningState state) {
    job.state.store(state, std::memory_order_relaxed);
    __atomic_store_n(&job.stop_search, 1, __ATOMIC_RELAXED);
}

// Moves the run from running to `state`, taking over the winner; later changes are dropped.
void finish_run(mining_job &job, MiningState state, CjsonPtr winner = nullptr) {
    JobLock lock(job);
    if (running(job)) {
        set_state(job, state);
        job.result = winner.release();
    }
    pthread_cond_broadcast(&job.cond);
}

bool time_is_up(const mining_job &job) {
    return job.timeout_seconds > 0 && std::time(nullptr) - job.start_time >= job.timeout_seconds;
}

// Worker j of T in shard K of N tries K + N * (j + T * i) above a base the
// search picks from the event, the same in every worker and shard and a multiple
// of N: no two workers, no two calls of one worker and no two shards ever hash
// the same candidate, and every nonce stays at K modulo N. The options refused a
// shard whose nonces would not fit.
nostr_pow_options search_options(mining_job &job) {
    const std::optional<WorkerNonces> nonces =
        worker_nonces(job.shard, static_cast<std::uint64_t>(job.next_worker_index.fetch_add(1)),
                      static_cast<std::uint64_t>(job.thread_count));
    nostr_pow_options options{};
    options.target_difficulty = job.difficulty;
    options.start_nonce = nonces ? nonces->first : 0;
    options.nonce_step = nonces ? nonces->step : 1;
    options.nonce_placement = job.shard.count;
    options.stop = &job.stop_search;
    if (job.timeout_seconds > 0) {
        options.deadline = job.start_time + job.timeout_seconds;
    }
    options.progress_log_seconds = kProgressLogSeconds;
    options.attempts_seen = &job.attempts_seen;
    options.best_seen = &job.best_seen;
    options.keep_created_at = job.keep_created_at ? 1 : 0;
    options.log_path = job.log_path;
    options.max_attempts = kAttemptsPerCall;
    return options;
}

// Why a search call that did not succeed ended.
enum class SearchEnd { used_up, stopped, failed };

SearchEnd classify_failure(const mining_job &job, int status, const nostr_pow_options &options) {
    if (status == NOSTR_ERROR_CRYPTO_FAILED && options.attempts == kAttemptsPerCall) {
        return SearchEnd::used_up;
    }
    if (status == NOSTR_ERROR_CRYPTO_FAILED &&
        (!running(job) || stop_raised(job) || time_is_up(job))) {
        return SearchEnd::stopped;
    }
    return SearchEnd::failed;
}

const char *failure_text(int status) {
    switch (status) {
        case NOSTR_ERROR_MEMORY_FAILED:
            return "out of memory";
        case NOSTR_ERROR_INVALID_INPUT:
            return "the event cannot be mined";
        default:
            return "the event could not be signed";
    }
}

// The next call goes on where this one ended; false when no nonce is left.
bool advance(nostr_pow_options &options) {
    std::uint64_t tried = 0;
    return !__builtin_mul_overflow(options.attempts, options.nonce_step, &tried) &&
           !__builtin_add_overflow(options.start_nonce, tried, &options.start_nonce);
}

void fail_run(mining_job &job, const char *failure) {
    JobLock lock(job);
    if (running(job)) {
        job.failure = failure;
        set_state(job, MINING_FAILED);
    }
    pthread_cond_broadcast(&job.cond);
}

void search_until_done(mining_job &job) {
    nostr_pow_options options = search_options(job);
    while (true) {
        if (time_is_up(job)) {
            finish_run(job, MINING_TIMED_OUT);
            return;
        }
        cJSON *winner = nullptr;
        const int status = nostr_pow_search_slice(job.search, &options, &winner);
        if (status == NOSTR_SUCCESS) {
            finish_run(job, MINING_FOUND, CjsonPtr(winner));
            return;
        }
        switch (classify_failure(job, status, options)) {
            case SearchEnd::used_up:
                break;
            case SearchEnd::stopped:
                if (!running(job) || stop_raised(job)) {
                    return;
                }
                continue;  // the time limit passed: the check at the top ends the run
            case SearchEnd::failed:
                fail_run(job, failure_text(status));
                return;
        }
        if (!advance(options)) {
            fail_run(job, "every nonce has been tried");
            return;
        }
        usleep(kRetryPauseMicros);
        if (!running(job)) {
            return;
        }
    }
}

void join_workers(const pthread_t *threads, int count) {
    for (int i = 0; i < count; ++i) {
        pthread_join(threads[i], nullptr);
    }
}

// Lets the workers waiting at the start search, or, after a failed start, end.
void release_workers(mining_job &job, bool all_started) {
    JobLock lock(job);
    if (!all_started) {
        set_state(job, MINING_START_FAILED);
    }
    job.workers_released = true;
    pthread_cond_broadcast(&job.cond);
}

// Creates the workers, none of which searches until every one has started:
// a count the system cannot start is refused before any work is done (or
// found and lost). On a failure joins those already started and says which failed.
bool start_workers(mining_job &job, pthread_t *threads, ThreadStarter start_thread,
                   std::string &failure) {
    for (int k = 0; k < job.thread_count; ++k) {
        if (start_thread(&threads[k], nullptr, miner_thread, &job) != 0) {
            failure = "Failed to create thread " + std::to_string(k);
            release_workers(job, false);
            join_workers(threads, k);
            return false;
        }
    }
    release_workers(job, true);
    return true;
}

void wait_for_release(mining_job &job) {
    JobLock lock(job);
    while (!job.workers_released) {
        pthread_cond_wait(&job.cond, &job.mutex);
    }
}

RunStatus run_status(const mining_job &job, const timespec &started) {
    RunStatus status;
    status.attempts = __atomic_load_n(&job.attempts_seen, __ATOMIC_RELAXED);
    status.best = __atomic_load_n(&job.best_seen, __ATOMIC_RELAXED);
    status.target = job.difficulty;
    status.elapsed_seconds = quorvel::cli::seconds_since(started);
    return status;
}

// Waits for the run to end, showing the watcher its status and ending the run on a stop signal.
void wait_for_end(mining_job &job, RunWatcher &watcher) {
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    {
        JobLock lock(job);
        while (running(job)) {
            const timespec until = quorvel::cli::watch_deadline();
            pthread_cond_timedwait(&job.cond, &job.mutex, &until);
            if (!running(job)) {
                break;
            }
            if (const int signal_number = watcher.watch(run_status(job, started));
                signal_number != 0) {
                job.signal_number = signal_number;
                set_state(job, MINING_INTERRUPTED);
            }
        }
    }
    watcher.end();
}

MiningOutcome outcome_of(const mining_job &job, std::string failure = {}) {
    MiningOutcome outcome;
    outcome.state = static_cast<MiningState>(job.state.load(std::memory_order_relaxed));
    outcome.failure =
        outcome.state == MINING_FAILED ? std::string(job.failure) : std::move(failure);
    outcome.attempts = __atomic_load_n(&job.attempts_seen, __ATOMIC_RELAXED);
    outcome.best = __atomic_load_n(&job.best_seen, __ATOMIC_RELAXED);
    outcome.signal_number = job.signal_number;
    return outcome;
}

MiningOutcome setup_failed(mining_job &job, const char *failure) {
    job.state.store(MINING_START_FAILED, std::memory_order_relaxed);
    return outcome_of(job, failure);
}

struct SearchDeleter {
    void operator()(nostr_pow_search *search) const noexcept { nostr_pow_search_free(search); }
};
using SearchPtr = std::unique_ptr<nostr_pow_search, SearchDeleter>;

// The search every worker slices: the event read and the key prepared once for the run.
int prepare_search(const mining_job &job, SearchPtr &search) {
    nostr_pow_options options{};
    options.target_difficulty = job.difficulty;
    options.keep_created_at = job.keep_created_at ? 1 : 0;
    options.nonce_placement = job.shard.count;
    nostr_pow_search *prepared = nullptr;
    const int status =
        job.leave_unsigned
            ? nostr_pow_search_prepare_for_pubkey(job.event, job.public_key, &options, &prepared)
            : nostr_pow_search_prepare(job.event, job.private_key, &options, &prepared);
    search.reset(prepared);
    return status;
}

// The winner's members join the event, which becomes the result: nothing is copied.
void take_winner(mining_job &job) {
    if (job.state.load(std::memory_order_relaxed) == MINING_FOUND && job.result != nullptr) {
        nostr_pow_take_winner(job.event, job.result);
        job.result = job.event;
        job.event = nullptr;
    }
}

}  // namespace

void *miner_thread(void *arg) {
    auto &job = *static_cast<mining_job *>(arg);
    wait_for_release(job);
    if (running(job)) {
        search_until_done(job);
    }
    return nullptr;
}

MiningOutcome run_mining(mining_job &job, RunWatcher &watcher, ThreadStarter start_thread) {
    SearchPtr search;
    if (const int status = prepare_search(job, search); status != NOSTR_SUCCESS) {
        job.failure = failure_text(status);
        job.state.store(MINING_FAILED, std::memory_order_relaxed);
        return outcome_of(job);
    }
    job.search = search.get();
    if (pthread_mutex_init(&job.mutex, nullptr) != 0) {
        return setup_failed(job, "Failed to initialize mutex");
    }
    if (pthread_cond_init(&job.cond, nullptr) != 0) {
        pthread_mutex_destroy(&job.mutex);
        return setup_failed(job, "Failed to initialize condition variable");
    }
    std::unique_ptr<pthread_t[]> threads(new (std::nothrow)
                                             pthread_t[static_cast<std::size_t>(job.thread_count)]);
    if (!threads) {
        pthread_mutex_destroy(&job.mutex);
        pthread_cond_destroy(&job.cond);
        return setup_failed(job, "Memory allocation failed");
    }
    job.start_time = std::time(nullptr);
    std::string failure;
    const bool started = start_workers(job, threads.get(), start_thread, failure);
    if (started) {
        wait_for_end(job, watcher);
        join_workers(threads.get(), job.thread_count);
        take_winner(job);
    }
    job.search = nullptr;
    threads.reset();
    pthread_mutex_destroy(&job.mutex);
    pthread_cond_destroy(&job.cond);
    return outcome_of(job, failure);
}
