// The search on a short reply with its nonces placed against the same search unplaced, in turns
// within one run so that both see the same clock speed.
#include <benchmark/benchmark.h>
#include <quorvel.h>

#include <array>
#include <chrono>
#include <string>

#include "core/nonce_hasher.h"
#include "core/nonce_placement.h"
#include "core/nonce_template.h"
#include "core/pow_event.h"
#include "internal/cjson_owner.h"
#include "nostr_crypto/sha256/engine.h"

namespace {

using quorvel::CjsonPtr;

constexpr std::array<unsigned char, 32> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint64_t kSlice = std::uint64_t{1} << 20;
constexpr const char *kHex64 = "5c83da77af1dec6d7289834998ad7aafbd9e2191396d75ec3cc27f5a77226f36";

// An "e" and a "p" tag and 20 bytes of content: placed, its attempts hash one block, not two.
CjsonPtr short_reply() {
    const std::string json = std::string(R"({"kind":1,"created_at":0,"content":")") +
                             std::string(20, 'n') + R"(","tags":[["e",")" + kHex64 +
                             R"(","","root"],["p",")" + kHex64 + R"("]]})";
    return CjsonPtr(cJSON_Parse(json.c_str()));
}

// One slice of attempts that cannot succeed; false when the search stopped short of them.
bool run_slice(cJSON *event, nostr_pow_options &options) {
    const bool used_all = nostr_add_proof_of_work_with_options(event, kKey.data(), &options) ==
                              NOSTR_ERROR_CRYPTO_FAILED &&
                          options.attempts == options.max_attempts;
    options.start_nonce += options.attempts;
    return used_all;
}

void placed_over_unplaced(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    CjsonPtr event = short_reply();
    std::array<nostr_pow_options, 2> options{};  // placed, unplaced
    for (nostr_pow_options &o : options) {
        o.target_difficulty = 300;
        o.max_attempts = kSlice;
        o.progress_log_seconds = 3600;
    }
    options[0].nonce_placement = 1;
    std::array<Clock::duration, 2> times{};
    for (auto _ : state) {
        for (std::size_t i = 0; i < options.size(); ++i) {
            const Clock::time_point start = Clock::now();
            if (!run_slice(event.get(), options[i])) {
                state.SkipWithError("the search stopped short of its nonces");
                return;
            }
            times[i] += Clock::now() - start;
        }
    }
    if (options[0].nonce_base == 0) {
        state.SkipWithError("the reply's nonces were not placed");
        return;
    }
    const double attempts = static_cast<double>(state.iterations()) * static_cast<double>(kSlice);
    const auto rate = [attempts](Clock::duration time) {
        return attempts / std::chrono::duration<double>(time).count();
    };
    state.counters["placed_attempts_per_s"] = rate(times[0]);
    state.counters["unplaced_attempts_per_s"] = rate(times[1]);
    state.counters["placed_over_unplaced"] = rate(times[0]) / rate(times[1]);
    state.SetLabel(nostr_search_engine_name());
}

void BM_PlacedOverUnplaced(benchmark::State &state) {
    placed_over_unplaced(state);
}

// The same through each engine, forced.
void BM_PlacedOverUnplacedForced(benchmark::State &state, quorvel::sha256::Implementation engine) {
    const quorvel::sha256::Implementation chosen = quorvel::sha256::search_engine().implementation;
    quorvel::sha256::force_search_engine(engine);
    placed_over_unplaced(state);
    quorvel::sha256::force_search_engine(chosen);
}

bool register_forced() {
    for (quorvel::sha256::Implementation engine : quorvel::sha256::available_implementations()) {
        if (engine != quorvel::sha256::Implementation::portable) {
            benchmark::RegisterBenchmark((std::string("BM_PlacedOverUnplacedForced/") +
                                          quorvel::sha256::implementation_name(engine))
                                             .c_str(),
                                         BM_PlacedOverUnplacedForced, engine)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}

[[maybe_unused]] const bool forced_registered = register_forced();

// What one template costs the search, for changing_digits() to spread over its attempts: its
// text built, the blocks before the nonce compressed and the hasher's plan made.
void BM_TemplateBuild(benchmark::State &state) {
    CjsonPtr event = short_reply();
    cJSON_ReplaceItemInObject(
        event.get(), "content",
        cJSON_CreateString(std::string(static_cast<std::size_t>(state.range(0)), 'n').c_str()));
    quorvel::PowEventFields fields;
    if (quorvel::read_pow_event(event.get(), fields).problem != quorvel::PowEventProblem::none) {
        state.SkipWithError("the note cannot be read");
        return;
    }
    quorvel::TemplateText text;
    if (text.build(fields, kHex64, 20) != NOSTR_SUCCESS) {
        state.SkipWithError("the text cannot be built");
        return;
    }
    quorvel::NonceTemplate nonce_template;
    quorvel::NonceHasher hasher(quorvel::sha256::search_engine());
    std::uint64_t nonce = 10000000000000000000u;
    for (auto _ : state) {
        if (nonce_template.build(text, 1700000000, nonce++, quorvel::kChangingDigits) !=
            NOSTR_SUCCESS) {
            state.SkipWithError("the template cannot be built");
            return;
        }
        hasher.load(nonce_template);
    }
}

}  // namespace

BENCHMARK(BM_PlacedOverUnplaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateBuild)->Arg(20)->Arg(4096)->Unit(benchmark::kMicrosecond);
