// Attempts per second of the proof-of-work search, against the cost of one
// full signing per attempt.
#include <benchmark/benchmark.h>
#include <quorvel.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "internal/cjson_owner.h"

namespace {

using quorvel::CjsonPtr;

constexpr std::uint64_t kAttemptsPerSearch = 2000000;
constexpr std::array<unsigned char, 32> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The search appends to "debug.log" in the working directory: keep it out of the caller's.
struct Environment {
    Environment() {
        std::string dir =
            (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0 || nostr_init() != 0) {
            std::abort();
        }
    }
} const g_environment;

CjsonPtr note(std::size_t content_size) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"created_at":0,"tags":[["t","bench"]]})"));
    cJSON_AddStringToObject(event.get(), "content", std::string(content_size, 'n').c_str());
    return event;
}

// Searches that cannot succeed, so every run does the same number of attempts.
void run_searches(benchmark::State &state, std::size_t content_size) {
    CjsonPtr event = note(content_size);
    nostr_pow_options options{};
    options.target_difficulty = 300;
    options.max_attempts = kAttemptsPerSearch;
    options.progress_log_seconds = 3600;
    options.start_nonce = static_cast<std::uint64_t>(state.thread_index()) << 40;
    std::uint64_t attempts = 0;
    for (auto _ : state) {
        nostr_add_proof_of_work_with_options(event.get(), kKey.data(), &options);
        attempts += options.attempts;
        options.start_nonce += options.attempts;
    }
    const auto total = static_cast<double>(attempts);
    state.counters["attempts_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["attempts_per_s_per_thread"] =
        benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

void BM_SearchShortNote(benchmark::State &state) {
    run_searches(state, 20);
}
void BM_Search4KiBNote(benchmark::State &state) {
    run_searches(state, 4096);
}

void BM_SignedEventBaseline(benchmark::State &state) {
    CjsonPtr tags(cJSON_Parse(R"([["t","bench"],["nonce","1234567","20"]])"));
    const std::string content(20, 'n');
    std::uint64_t calls = 0;
    for (auto _ : state) {
        CjsonPtr event(
            nostr_create_and_sign_event(1, content.c_str(), tags.get(), kKey.data(), 1700000000));
        benchmark::DoNotOptimize(event.get());
        ++calls;
    }
    state.counters["attempts_per_s"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

void thread_counts(benchmark::internal::Benchmark *bench) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned n = 1; n < cores; n *= 2) {
        bench->Threads(static_cast<int>(n));
    }
    bench->Threads(static_cast<int>(cores));
}

}  // namespace

BENCHMARK(BM_SignedEventBaseline);
BENCHMARK(BM_SearchShortNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(thread_counts);
BENCHMARK(BM_Search4KiBNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(thread_counts);
