// Attempts per second of the proof-of-work search, against the cost of one
// full signing per attempt.
#include <benchmark/benchmark.h>
#include <quorvel.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/nonce_template.h"
#include "core/pow_event.h"
#include "internal/cjson_owner.h"
#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/engine.h"
#include "plain_shani_loop.h"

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
        benchmark::AddCustomContext("sha256_search_engine", nostr_search_engine_name());
    }
} const g_environment;

CjsonPtr note(std::size_t content_size) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"created_at":0,"tags":[["t","bench"]]})"));
    cJSON_AddStringToObject(event.get(), "content", std::string(content_size, 'n').c_str());
    return event;
}

// The searches here cannot succeed, so every run does the same number of attempts: one that
// stops short of its max_attempts measures something else.
bool search_used_all_nonces(cJSON *event, nostr_pow_options &options) {
    return nostr_add_proof_of_work_with_options(event, kKey.data(), &options) ==
               NOSTR_ERROR_CRYPTO_FAILED &&
           options.attempts == options.max_attempts;
}

void run_searches(benchmark::State &state, std::size_t content_size) {
    CjsonPtr event = note(content_size);
    nostr_pow_options options{};
    options.target_difficulty = 300;
    options.max_attempts = kAttemptsPerSearch;
    options.progress_log_seconds = 3600;
    options.start_nonce = static_cast<std::uint64_t>(state.thread_index()) << 40;
    std::uint64_t attempts = 0;
    for (auto _ : state) {
        if (!search_used_all_nonces(event.get(), options)) {
            state.SkipWithError("the search stopped short of its nonces");
            break;
        }
        attempts += options.attempts;
        options.start_nonce += options.attempts;
    }
    const auto total = static_cast<double>(attempts);
    state.counters["attempts_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["attempts_per_s_per_thread"] =
        benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
    state.SetLabel(nostr_search_engine_name());
}

// The search's template of a note, as its first attempt builds it.
quorvel::NonceTemplate template_of(std::size_t content_size, unsigned digits) {
    CjsonPtr event = note(content_size);
    quorvel::PowEventFields fields;
    std::array<unsigned char, 32> pubkey{};
    std::array<char, 65> pubkey_hex{};
    quorvel::NonceTemplate nonce_template;
    if (quorvel::read_pow_event(event.get(), fields).problem != quorvel::PowEventProblem::none ||
        nostr_ec_public_key_from_private_key(kKey.data(), pubkey.data()) != 0) {
        std::abort();
    }
    nostr_bytes_to_hex(pubkey.data(), pubkey.size(), pubkey_hex.data());
    // The smallest nonce of that length, every digit varying.
    quorvel::TemplateText text;
    if (text.build(fields, pubkey_hex.data(), 300) != NOSTR_SUCCESS ||
        nonce_template.build(text, 1700000000, quorvel::power_of_ten(digits - 1), digits) !=
            NOSTR_SUCCESS) {
        std::abort();
    }
    return nonce_template;
}

// The yardstick for the search: the same note's attempts, `streams` of them in flight on the SHA
// extensions in the plainest fast loop (plain_shani_loop.h).
class PlainShaniLoop {
  public:
    static constexpr unsigned kDigits = 7;

    PlainShaniLoop(std::size_t content_size, std::size_t streams)
        : run_(quorvel::bench::plain_shani_loop(streams)),
          streams_(streams),
          template_(template_of(content_size, kDigits)),
          plan_(std::make_unique<quorvel::sha256::SearchPlan>()) {
        quorvel::sha256::prepare_search(template_.midstate().data(), template_.tail().data(),
                                        template_.tail_blocks(), template_.digit_offset(), kDigits,
                                        *plan_);
        if (plan_->scheduled_begin + plan_->scheduled_count != plan_->nblocks) {
            std::abort();  // a note too long for the plan to schedule all its last blocks
        }
        const auto first = static_cast<std::ptrdiff_t>(plan_->first_block * 64);
        const auto last = static_cast<std::ptrdiff_t>(plan_->scheduled_begin * 64);
        work_ = {plan_.get(),
                 {template_.tail().begin() + first, template_.tail().begin() + last},
                 template_.digit_offset() - plan_->first_block * 64,
                 kDigits};
    }

    explicit operator bool() const noexcept { return run_ != nullptr; }
    std::size_t width() const noexcept { return streams_; }
    std::size_t blocks_per_attempt() const noexcept { return template_.tail_blocks(); }

    // `batches` times `width()` attempts.
    void run(std::uint64_t batches) noexcept {
        benchmark::DoNotOptimize(run_(work_, nonce_, batches));
        nonce_ += batches * streams_;
    }

  private:
    quorvel::bench::PlainLoopFn run_;
    std::size_t streams_;
    quorvel::NonceTemplate template_;
    std::unique_ptr<quorvel::sha256::SearchPlan> plan_;
    quorvel::bench::PlainLoopWork work_;
    std::uint64_t nonce_ = 1000000;
};

// The plain loop when this build and this CPU have the SHA extensions.
std::optional<PlainShaniLoop> plain_loop_or_skip(benchmark::State &state, std::size_t content_size,
                                                 std::size_t streams) {
    if (quorvel::sha256::batch(quorvel::sha256::Implementation::shani)) {
        PlainShaniLoop loop(content_size, streams);
        if (loop) {
            return loop;
        }
    }
    state.SkipWithError("no SHA extensions here");
    return std::nullopt;
}

void plain_loop_rate(benchmark::State &state, std::size_t content_size, std::size_t streams) {
    std::optional<PlainShaniLoop> loop = plain_loop_or_skip(state, content_size, streams);
    if (!loop) {
        return;
    }
    for (auto _ : state) {
        loop->run(64);
    }
    const double attempts =
        static_cast<double>(state.iterations()) * 64 * static_cast<double>(loop->width());
    state.counters["attempts_per_s"] = benchmark::Counter(attempts, benchmark::Counter::kIsRate);
    state.counters["blocks_per_attempt"] = benchmark::Counter(
        static_cast<double>(loop->blocks_per_attempt()), benchmark::Counter::kAvgThreads);
}

void BM_PlainShaniX4Loop(benchmark::State &state, std::size_t content_size) {
    plain_loop_rate(state, content_size, 4);
}
// 1, 4 or 8 attempts in flight: how far the SHA unit's throughput goes beyond one chain's.
void BM_PlainShaniStreams(benchmark::State &state, std::size_t content_size) {
    plain_loop_rate(state, content_size, static_cast<std::size_t>(state.range(0)));
}

// One dependent SHA-NI stream over `blocks` 64-byte blocks, again and again: the speed of a
// single chain of compressions, the yardstick for long notes.
class OneShaniStream {
  public:
    explicit OneShaniStream(std::size_t blocks)
        : compress_(quorvel::sha256::single_stream(quorvel::sha256::Implementation::shani)),
          blocks_(blocks),
          bytes_(blocks * 64, 0x6e) {}

    explicit operator bool() const noexcept { return compress_ != nullptr; }
    void run(std::uint64_t passes) noexcept {
        for (std::uint64_t pass = 0; pass < passes; ++pass) {
            compress_(state_.data(), bytes_.data(), blocks_);
        }
        benchmark::DoNotOptimize(state_);
    }

  private:
    quorvel::sha256::CompressFn compress_;
    std::size_t blocks_;
    std::vector<unsigned char> bytes_;
    std::array<std::uint32_t, 8> state_ = quorvel::SHA256_INITIAL_STATE;
};

// The search through the public API, the plain loop, the same loop with one attempt in flight
// and one SHA-NI stream in alternating slices of equal work, so that load elsewhere on the
// machine falls on all alike: the ratios are what to read. search_over_one_stream is the search's
// compressions per second over one stream's; loop_over_one_attempt says how near four attempts
// in flight come to four times one.
void search_over_plain_loop(benchmark::State &state, std::size_t content_size) {
    using Clock = std::chrono::steady_clock;
    std::optional<PlainShaniLoop> loop = plain_loop_or_skip(state, content_size, 4);
    std::optional<PlainShaniLoop> one_attempt = plain_loop_or_skip(state, content_size, 1);
    if (!loop || !one_attempt) {
        return;
    }
    const std::size_t blocks = loop->blocks_per_attempt();
    OneShaniStream one_stream(blocks);
    const std::uint64_t slice = (std::uint64_t{1} << 19) / blocks / loop->width() * loop->width();
    CjsonPtr event = note(content_size);
    nostr_pow_options options{};
    options.target_difficulty = 300;
    options.max_attempts = slice;
    options.progress_log_seconds = 3600;
    std::array<Clock::duration, 4> times{};  // search, plain loop, one attempt, one stream
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        const auto lap = [&start](Clock::duration &total) {
            const Clock::time_point now = Clock::now();
            total += now - start;
            start = now;
        };
        if (!search_used_all_nonces(event.get(), options)) {
            state.SkipWithError("the search stopped short of its nonces");
            break;
        }
        lap(times[0]);
        loop->run(slice / loop->width());
        lap(times[1]);
        one_attempt->run(slice);
        lap(times[2]);
        one_stream.run(slice);
        lap(times[3]);
        options.start_nonce += slice;
    }
    const double attempts = static_cast<double>(state.iterations()) * static_cast<double>(slice);
    const auto rate = [attempts](Clock::duration time) {
        return attempts / std::chrono::duration<double>(time).count();
    };
    state.counters["search_attempts_per_s"] = rate(times[0]);
    state.counters["loop_attempts_per_s"] = rate(times[1]);
    state.counters["one_attempt_loop_attempts_per_s"] = rate(times[2]);
    state.counters["one_stream_blocks_per_s"] = rate(times[3]) * static_cast<double>(blocks);
    state.counters["search_over_loop"] = rate(times[0]) / rate(times[1]);
    state.counters["loop_over_one_attempt"] = rate(times[1]) / rate(times[2]);
    state.counters["search_over_one_stream"] = rate(times[0]) / rate(times[3]);
    state.SetLabel(nostr_search_engine_name());
}

void BM_SearchOverPlainLoop(benchmark::State &state, std::size_t content_size) {
    search_over_plain_loop(state, content_size);
}

// The search's engine forced for one benchmark, the chosen one back after it.
class ForcedEngine {
  public:
    explicit ForcedEngine(quorvel::sha256::Implementation engine)
        : chosen_(quorvel::sha256::search_engine().implementation) {
        quorvel::sha256::force_search_engine(engine);
    }
    ForcedEngine(const ForcedEngine &) = delete;
    ForcedEngine &operator=(const ForcedEngine &) = delete;
    ~ForcedEngine() { quorvel::sha256::force_search_engine(chosen_); }

  private:
    quorvel::sha256::Implementation chosen_;
};

// Through each engine, forced, for the comparison the selection makes; threads share the engine
// forced by the first of them.
void BM_SearchForced(benchmark::State &state, quorvel::sha256::Implementation engine,
                     std::size_t content_size) {
    std::optional<ForcedEngine> forced;
    if (state.thread_index() == 0) {
        forced.emplace(engine);
    }
    run_searches(state, content_size);
}

// The paired benchmark with a SHA-NI engine forced: the search as a CPU without AVX-512 runs it.
void BM_SearchOverPlainLoopForced(benchmark::State &state, quorvel::sha256::Implementation engine,
                                  std::size_t content_size) {
    const ForcedEngine forced(engine);
    search_over_plain_loop(state, content_size);
}

bool runs_without_avx512(quorvel::sha256::Implementation engine) {
    using quorvel::sha256::Implementation;
    return engine != Implementation::avx512 && engine != Implementation::shani_avx512;
}

// The paired benchmark with the engine the timing takes when the AVX-512 engines are left out:
// what a CPU with SHA-NI and no AVX-512 runs through the public API.
void BM_SearchOverPlainLoopWithoutAvx512(benchmark::State &state, std::size_t content_size) {
    const ForcedEngine forced(quorvel::sha256::time_search_engines(runs_without_avx512));
    search_over_plain_loop(state, content_size);
}

bool is_shani_engine(quorvel::sha256::Implementation engine) {
    using quorvel::sha256::Implementation;
    return engine == Implementation::shani || engine == Implementation::shani_multi ||
           engine == Implementation::shani_x4 || engine == Implementation::shani_x6;
}

bool register_forced() {
    constexpr struct {
        const char *name;
        std::size_t content_size;
    } kNotes[] = {{"short_note", 20}, {"note_4KiB", 4096}};
    for (quorvel::sha256::Implementation engine : quorvel::sha256::available_implementations()) {
        if (engine == quorvel::sha256::Implementation::portable) {
            continue;
        }
        const std::string name = quorvel::sha256::implementation_name(engine);
        for (const auto &note : kNotes) {
            benchmark::RegisterBenchmark(("BM_SearchForced/" + name + "/" + note.name).c_str(),
                                         BM_SearchForced, engine, note.content_size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Threads(1)
                ->Threads(8);
            if (is_shani_engine(engine)) {
                benchmark::RegisterBenchmark(
                    ("BM_SearchOverPlainLoopForced/" + name + "/" + note.name).c_str(),
                    BM_SearchOverPlainLoopForced, engine, note.content_size)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}

[[maybe_unused]] const bool forced_registered = register_forced();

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

// An event of range(0) tags [""] mined at difficulty 8, which takes a few hundred attempts: the
// time is the work before and after them, which must grow only in proportion to the event.
void BM_SearchManyTags(benchmark::State &state) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"","created_at":0,"tags":[]})"));
    cJSON *tags = cJSON_GetObjectItem(event.get(), "tags");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        cJSON *tag = cJSON_CreateArray();
        cJSON_AddItemToArray(tag, cJSON_CreateString(""));
        cJSON_AddItemToArray(tags, tag);
    }
    for (auto _ : state) {
        state.PauseTiming();
        CjsonPtr copy(cJSON_Duplicate(event.get(), true));
        std::remove("debug.log");  // each success logs the whole event
        state.ResumeTiming();
        if (nostr_add_proof_of_work(copy.get(), kKey.data(), 8, nullptr, nullptr) != 0) {
            state.SkipWithError("the search failed");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}

// A short note of range(0) tags [""]: a call of 10000 attempts (one clock reading) that cannot
// succeed, either whole (the event read and checked, the key pair, the template's text) or as a
// slice of a search prepared once. Their difference is what preparing once saves per call.
void BM_CallCost(benchmark::State &state, bool prepared) {
    CjsonPtr event(cJSON_Parse(R"({"kind":1,"content":"hello","created_at":0,"tags":[]})"));
    cJSON *tags = cJSON_GetObjectItem(event.get(), "tags");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        cJSON *tag = cJSON_CreateArray();
        cJSON_AddItemToArray(tag, cJSON_CreateString(""));
        cJSON_AddItemToArray(tags, tag);
    }
    nostr_pow_options options{};
    options.target_difficulty = 256;
    options.max_attempts = 10000;
    options.log_path = "";
    nostr_pow_search *search = nullptr;
    if (nostr_pow_search_prepare(event.get(), kKey.data(), &options, &search) != NOSTR_SUCCESS) {
        state.SkipWithError("the search cannot be prepared");
        return;
    }
    for (auto _ : state) {
        cJSON *winner = nullptr;
        const int status =
            prepared ? nostr_pow_search_slice(search, &options, &winner)
                     : nostr_add_proof_of_work_with_options(event.get(), kKey.data(), &options);
        if (status != NOSTR_ERROR_CRYPTO_FAILED || options.attempts != options.max_attempts) {
            state.SkipWithError("the call stopped short");
            break;
        }
    }
    nostr_pow_search_free(search);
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
BENCHMARK_CAPTURE(BM_CallCost, one_shot, false)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CallCost, prepared_slice, true)
    ->Arg(0)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchShortNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(thread_counts);
BENCHMARK(BM_Search4KiBNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(thread_counts);
BENCHMARK(BM_SearchManyTags)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_PlainShaniX4Loop, short_note, 20)->UseRealTime()->Apply(thread_counts);
BENCHMARK_CAPTURE(BM_PlainShaniX4Loop, note_4KiB, 4096)->UseRealTime()->Apply(thread_counts);
BENCHMARK_CAPTURE(BM_PlainShaniStreams, short_note, 20)->Arg(1)->Arg(4)->Arg(8);
BENCHMARK_CAPTURE(BM_SearchOverPlainLoop, short_note, 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchOverPlainLoop, note_4KiB, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchOverPlainLoopWithoutAvx512, short_note, 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchOverPlainLoopWithoutAvx512, note_4KiB, 4096)
    ->Unit(benchmark::kMillisecond);
