#include "mining.h"

#include <pthread.h>
#include <quorvel.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "command.h"
#include "key_bytes.h"
#include "key_json.h"
#include "run_watch.h"
#include "status_line.h"

namespace {

using quorvel::cli::PrivateKey;
using quorvel::cli::PublicKey;
using quorvel::cli::report_error;

// What the workers share with the watching thread.
struct KeyRun {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    std::size_t finished = 0;
    // Read and written with the builtin atomics.
    int stop = 0;
    std::uint64_t attempts_seen = 0;
    int best_seen = 0;
    // The one success, if any.
    bool found = false;
    PrivateKey key;
    PublicKey public_key{};
    unsigned endomorphism_power = 0;
    // A failure that is no stop: the first one's status.
    int failure = NOSTR_SUCCESS;
};

struct Worker {
    KeyRun *run = nullptr;
    nostr_key_mining_options options{};
};

class RunLock {
  public:
    explicit RunLock(KeyRun &run) : run_(run) { pthread_mutex_lock(&run_.mutex); }
    RunLock(const RunLock &) = delete;
    RunLock &operator=(const RunLock &) = delete;
    ~RunLock() { pthread_mutex_unlock(&run_.mutex); }

  private:
    KeyRun &run_;
};

void *search(void *arg) {
    Worker &worker = *static_cast<Worker *>(arg);
    KeyRun &run = *worker.run;
    PrivateKey key;
    PublicKey public_key{};
    const int status = nostr_mine_key(&worker.options, key.data(), public_key.data());
    const RunLock lock(run);
    if (status == NOSTR_SUCCESS) {
        run.found = true;
        std::copy(key.span().begin(), key.span().end(), run.key.span().begin());
        run.public_key = public_key;
        run.endomorphism_power = worker.options.endomorphism_power;
    } else if (status != NOSTR_ERROR_CRYPTO_FAILED && run.failure == NOSTR_SUCCESS) {
        run.failure = status;
        __atomic_store_n(&run.stop, 1, __ATOMIC_RELAXED);
    }
    ++run.finished;
    pthread_cond_signal(&run.cond);
    return nullptr;
}

std::size_t thread_count(const KeyOptions &options) {
    if (options.thread_count != 0) {
        return options.thread_count;
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

bool read_for_key(const char *text, PublicKey &key) {
    if (nostr_decode_npub(text, key.data()) != NOSTR_SUCCESS) {
        report_error("Invalid public key format (expected 64 hex digits or an npub)");
        return false;
    }
    if (!quorvel::cli::xonly_point(key.data())) {
        report_error("Invalid public key: no point of the curve has that x coordinate");
        return false;
    }
    return true;
}

struct WatchOutcome {
    // The signal that stopped the workers, or 0.
    int interrupted = 0;
    bool timed_out = false;
};

// Waits for every worker to end, drawing the status line, stopping them on a signal or when the
// time is up.
WatchOutcome watch(KeyRun &run, std::size_t workers, const KeyOptions &options, bool show_progress,
                   const quorvel::cli::StopSignals &signals) {
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    WatchOutcome outcome;
    const RunLock lock(run);
    while (run.finished < workers) {
        const timespec until = quorvel::cli::watch_deadline();
        pthread_cond_timedwait(&run.cond, &run.mutex, &until);
        const bool stopping = __atomic_load_n(&run.stop, __ATOMIC_RELAXED) != 0;
        const int signal_number = signals.taken();
        if (signal_number != 0 && !stopping) {
            outcome.interrupted = signal_number;
        } else if (options.timeout_seconds != 0 && !stopping &&
                   quorvel::cli::seconds_since(started) >= options.timeout_seconds) {
            outcome.timed_out = true;
        }
        if (outcome.interrupted != 0 || outcome.timed_out) {
            __atomic_store_n(&run.stop, 1, __ATOMIC_RELAXED);
        }
        if (show_progress && !stopping && !outcome.timed_out && outcome.interrupted == 0) {
            RunStatus status;
            status.attempts = __atomic_load_n(&run.attempts_seen, __ATOMIC_RELAXED);
            status.best = __atomic_load_n(&run.best_seen, __ATOMIC_RELAXED);
            status.target = nostr_key_pattern_bits(options.zero_bits, options.prefix);
            status.elapsed_seconds = quorvel::cli::seconds_since(started);
            status.unit = "keys";
            draw_status_line(status);
        }
    }
    if (show_progress) {
        clear_status_line();
    }
    return outcome;
}

int print_found(const KeyRun &run, bool for_someone_else) {
    if (!for_someone_else) {
        return print_key_json(key_pair_json(run.key.data(), run.public_key.data()));
    }
    quorvel::cli::SecretJson json = public_key_json(run.public_key.data());
    KeyTweak tweak;
    std::copy(run.key.data(), run.key.data() + run.key.size(), tweak.tweak.begin());
    tweak.endomorphism_power = run.endomorphism_power;
    if (json &&
        cJSON_AddStringToObject(json.get(), "tweak", tweak_text(tweak).c_str()) == nullptr) {
        json.reset();
    }
    return print_key_json(json);
}

int report_outcome(const KeyRun &run, const KeyOptions &options, const WatchOutcome &watched) {
    if (run.found) {
        return print_found(run, options.for_key != nullptr);
    }
    if (watched.interrupted != 0) {
        return quorvel::cli::report_interruption(run.attempts_seen, "keys", run.best_seen,
                                                 watched.interrupted);
    }
    if (run.failure != NOSTR_SUCCESS) {
        report_error("Key search failed: %s", nostr_strerror(run.failure));
    } else if (watched.timed_out) {
        report_error("No key found within the time limit (%u s)", options.timeout_seconds);
    } else {
        report_error("Key search failed");
    }
    return EXIT_FAILURE;
}

}  // namespace

int mine_key(const KeyOptions &options) {
    PublicKey base{};
    if (options.for_key != nullptr && !read_for_key(options.for_key, base)) {
        return EXIT_FAILURE;
    }
    const std::size_t workers = thread_count(options);
    const std::unique_ptr<KeyRun> run(new (std::nothrow) KeyRun);
    std::vector<Worker> records(workers);
    std::vector<pthread_t> threads(workers);
    if (!run) {
        report_error("Memory allocation failed");
        return EXIT_FAILURE;
    }
    for (Worker &worker : records) {
        worker.run = run.get();
        worker.options.zero_bits = options.zero_bits;
        worker.options.npub_prefix = options.prefix;
        worker.options.base_public_key32 = options.for_key != nullptr ? base.data() : nullptr;
        worker.options.stop = &run->stop;
        worker.options.attempts_seen = &run->attempts_seen;
        worker.options.best_seen = &run->best_seen;
    }
    const quorvel::cli::StopSignals signals;
    std::size_t started = 0;
    while (started < workers &&
           pthread_create(&threads[started], nullptr, search, &records[started]) == 0) {
        ++started;
    }
    if (started < workers) {
        __atomic_store_n(&run->stop, 1, __ATOMIC_RELAXED);
    }
    const bool show_progress = options.progress || isatty(STDERR_FILENO) == 1;
    const WatchOutcome watched = watch(*run, started, options, show_progress, signals);
    for (std::size_t k = 0; k < started; ++k) {
        pthread_join(threads[k], nullptr);
    }
    if (started < workers) {
        report_error("Could not start %zu search threads", workers);
        return EXIT_FAILURE;
    }
    return report_outcome(*run, options, watched);
}

std::string tweak_text(const KeyTweak &tweak) {
    std::array<char, 65> hex{};
    nostr_bytes_to_hex(tweak.tweak.data(), tweak.tweak.size(), hex.data());
    std::string text(hex.data());
    if (tweak.endomorphism_power != 0) {
        text.push_back(':');
        text.push_back(static_cast<char>('0' + tweak.endomorphism_power));
    }
    return text;
}

std::optional<KeyTweak> parse_tweak(std::string_view text) {
    constexpr std::size_t kHexDigits = 64;
    KeyTweak tweak;
    const std::string_view power = text.size() > kHexDigits ? text.substr(kHexDigits) : "";
    if (power == ":1" || power == ":2") {
        tweak.endomorphism_power = static_cast<unsigned>(power[1] - '0');
    } else if (!power.empty()) {
        return std::nullopt;
    }
    const std::string hex(text.substr(0, kHexDigits));
    if (hex.size() != kHexDigits ||
        nostr_hex_to_bytes(hex.c_str(), tweak.tweak.data(), tweak.tweak.size()) != 0) {
        return std::nullopt;
    }
    return tweak;
}
