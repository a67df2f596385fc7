// SHA-256 compressions per second of every path this CPU runs: single streams
// as one dependent chain, batch engines as the search calls them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/engine.h"

namespace {

using quorvel::sha256::BatchEngine;
using quorvel::sha256::CompressFn;

constexpr std::size_t kBlock = 64;

// The bytes depend only on the index, so each run hashes the same input: 7, 138, then 269 cut to
// 13. Since 131 is odd, the pattern runs through all 256 byte values before it repeats.
std::vector<unsigned char> filler(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return bytes;
}

// Call it after the timed loop, when iterations() holds the final count. A batch of 8 lanes with 2
// blocks each passes 16, so 1000 iterations report 16000 items.
void set_compressions(benchmark::State &state, std::size_t per_iteration) {
    state.SetItemsProcessed(state.iterations() *
                            static_cast<benchmark::IterationCount>(per_iteration));
}

// Each call's blocks chain on the state the previous call left.
void single_stream(benchmark::State &state, CompressFn compress, std::size_t blocks_per_call) {
    const std::vector<unsigned char> blocks = filler(blocks_per_call * kBlock);
    std::array<std::uint32_t, 8> words = quorvel::SHA256_INITIAL_STATE;
    for (auto _ : state) {
        compress(words.data(), blocks.data(), blocks_per_call);
        // Makes the state count as used, so the optimizer cannot drop the calls whose result
        // nothing else reads.
        benchmark::DoNotOptimize(words);
    }
    set_compressions(state, blocks_per_call);
}

// Independent messages from one midstate, one tail per lane, as in the search.
void batch(benchmark::State &state, BatchEngine engine, std::size_t nblocks) {
    const std::size_t tail_size = nblocks * kBlock;
    const std::vector<unsigned char> bytes = filler(engine.width * tail_size);
    std::vector<const unsigned char *> tails(engine.width);
    for (std::size_t lane = 0; lane < engine.width; ++lane) {
        // The tails lie back to back in one buffer: with nblocks 2 each takes 128 bytes, so lane 3
        // starts at byte 384.
        tails[lane] = bytes.data() + lane * tail_size;
    }
    // One row of eight state words per lane; the width is known only at run time, hence the heap.
    const auto out = std::make_unique<std::uint32_t[][8]>(engine.width);
    const std::array<std::uint32_t, 8> midstate = quorvel::SHA256_INITIAL_STATE;
    for (auto _ : state) {
        // The midstate is const and every call starts from it, so no call waits for the result of
        // the one before, unlike in single_stream.
        engine.compress(midstate.data(), tails.data(), nblocks, out.get());
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    set_compressions(state, engine.width * nblocks);
    // Counters are summed over the threads of a run; kAvgThreads divides by their number, so the
    // all-cores run still shows the width of one engine.
    state.counters["width"] =
        benchmark::Counter(static_cast<double>(engine.width), benchmark::Counter::kAvgThreads);
}

// The engine's search of one plan, first words only, as the nonce search calls it: attempts/s.
void search(benchmark::State &state, BatchEngine engine, std::size_t nblocks,
            std::size_t digit_offset) {
    const std::size_t tail_size = nblocks * kBlock;
    const std::vector<unsigned char> bytes = filler(engine.width * tail_size);
    std::vector<const unsigned char *> tails(engine.width);
    for (std::size_t lane = 0; lane < engine.width; ++lane) {
        tails[lane] = bytes.data() + lane * tail_size;
    }
    const auto plan = std::make_unique<quorvel::sha256::SearchPlan>();
    const std::array<std::uint32_t, 8> midstate = quorvel::SHA256_INITIAL_STATE;
    // The plan is built once, outside the timed loop, from the first lane's tail, so the rate
    // covers search_first alone.
    quorvel::sha256::prepare_search(midstate.data(), bytes.data(), nblocks, digit_offset, 7, *plan);
    std::vector<std::uint32_t> first(engine.width);
    for (auto _ : state) {
        engine.search_first(*plan, tails.data(), first.data());
        benchmark::DoNotOptimize(first.data());
        benchmark::ClobberMemory();
    }
    // Counts one attempt per lane whatever nblocks is, so this rate is not comparable with the
    // compressions that set_compressions reports.
    state.SetItemsProcessed(state.iterations() *
                            static_cast<benchmark::IterationCount>(engine.width));
}

// The engine's run of batches as the nonce search makes it, one run per 10000 attempts: the
// engine alone, without the search around it. Nonces `step` apart, as each of that many threads
// takes them. Attempts/s.
void run(benchmark::State &state, BatchEngine engine, std::size_t nblocks, std::size_t digit_offset,
         std::uint64_t step) {
    // Room for every run of a long benchmark, ending where a short note's seven digits end.
    constexpr unsigned kDigits = 12;
    const std::size_t tail_size = nblocks * kBlock;
    std::vector<unsigned char> bytes = filler(engine.width * tail_size);
    std::vector<unsigned char *> tails(engine.width);
    for (std::size_t lane = 0; lane < engine.width; ++lane) {
        tails[lane] = bytes.data() + lane * tail_size;
        std::fill_n(tails[lane] + digit_offset, kDigits, '0');
        tails[lane][digit_offset] = '1';
        tails[lane][digit_offset + kDigits - 2] = static_cast<unsigned char>('0' + lane / 10);
        tails[lane][digit_offset + kDigits - 1] = static_cast<unsigned char>('0' + lane % 10);
    }
    const auto plan = std::make_unique<quorvel::sha256::SearchPlan>();
    const std::array<std::uint32_t, 8> midstate = quorvel::SHA256_INITIAL_STATE;
    quorvel::sha256::prepare_search(midstate.data(), bytes.data(), nblocks, digit_offset, kDigits,
                                    *plan);
    std::vector<std::uint32_t> first(engine.width);
    const std::uint64_t batches = 10000 / engine.width / step;
    std::uint64_t attempts = 0;
    for (auto _ : state) {
        quorvel::sha256::SearchRun run{
            tails.data(), digit_offset, kDigits, engine.width * step, batches, 0, 0, 0,
            first.data()};
        engine.run(*plan, run);
        attempts += run.done * engine.width;
        benchmark::DoNotOptimize(first.data());
    }
    state.counters["attempts_per_s"] =
        benchmark::Counter(static_cast<double>(attempts), benchmark::Counter::kIsRate);
}

bool register_all() {
    const int all_cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (quorvel::sha256::Implementation implementation :
         quorvel::sha256::available_implementations()) {
        const std::string name = quorvel::sha256::implementation_name(implementation);
        if (const CompressFn compress = quorvel::sha256::single_stream(implementation)) {
            for (std::size_t blocks_per_call : {std::size_t{1}, std::size_t{16}}) {
                benchmark::RegisterBenchmark(("sha256_single/" + name +
                                              "/blocks_per_call:" + std::to_string(blocks_per_call))
                                                 .c_str(),
                                             single_stream, compress, blocks_per_call);
            }
        }
        const BatchEngine engine = *quorvel::sha256::batch(implementation);
        // Digits at a short note's place, and at the start of a block.
        for (std::size_t digit_offset : {std::size_t{44}, std::size_t{0}}) {
            benchmark::RegisterBenchmark(
                ("sha256_search/" + name + "/nblocks:2/digits_at:" + std::to_string(digit_offset))
                    .c_str(),
                search, engine, 2, digit_offset);
        }
        for (std::uint64_t step : {std::uint64_t{1}, std::uint64_t{8}}) {
            if (engine.run != nullptr) {
                benchmark::RegisterBenchmark(
                    ("sha256_run/" + name + "/nblocks:2/digits_at:39/step:" + std::to_string(step))
                        .c_str(),
                    run, engine, 2, 39, step);
            }
        }
        // All cores too: the search runs one engine per core, and wide vectors may lower
        // the clock only then.
        for (std::size_t nblocks : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            benchmark::RegisterBenchmark(
                ("sha256_batch/" + name + "/nblocks:" + std::to_string(nblocks)).c_str(), batch,
                engine, nblocks)
                ->Threads(1)
                ->Threads(all_cores)
                ->UseRealTime();
        }
    }
    return true;
}

// Initializing this constant runs register_all() during static initialization, before main()
// starts the benchmarks; the bool result exists only to make that possible.
[[maybe_unused]] const bool registered = register_all();

}  // namespace
