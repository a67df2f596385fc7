// Picks the SHA-256 paths once per process: what the CPU and the OS support, then a self-test of
// each candidate against the portable path before use (self_test.cpp); the search engine is then
// timed among those at the first search.
#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>

#include "nostr_crypto/sha2.h"
#include "nostr_crypto/sha256/detail.h"
#include "nostr_crypto/sha256/self_test.h"

namespace quorvel::sha256 {
namespace {

using detail::CpuFeatures;
using detail::Engine;
using detail::kMaxWidth;
using detail::passes_self_test;
using detail::TestPattern;

constexpr std::size_t kBlock = 64;
using StateWords = std::array<std::uint32_t, 8>;

// A WebAssembly host runs each function slowly until it has compiled it again with optimization,
// in the background, so a few milliseconds' timing there ranks engines by that instead. Its
// engines' order is already their order of speed.
#if defined(__wasm__)
constexpr bool kTimesEngines = false;
#else
constexpr bool kTimesEngines = true;
#endif

#if defined(__x86_64__)

constexpr bool has_bit(unsigned reg, unsigned bit) noexcept {
    return ((reg >> bit) & 1u) != 0;
}

std::uint64_t read_xcr0() noexcept {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (std::uint64_t{high} << 32) | low;
}

CpuFeatures detect_cpu() noexcept {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return {};
    }
    const bool ssse3 = has_bit(ecx, 9);
    const bool sse41 = has_bit(ecx, 19);
    const bool osxsave = has_bit(ecx, 27);
    const bool avx = has_bit(ecx, 28);
    __cpuid_count(7, 0, eax, ebx, ecx, edx);

    // The vector registers are usable only where the OS saves them (XCR0): SSE and
    // AVX state for ymm; opmask, the upper halves of zmm0-15 and zmm16-31 for AVX-512.
    const std::uint64_t xcr0 = osxsave ? read_xcr0() : 0;
    constexpr std::uint64_t kYmmState = 0x6;
    constexpr std::uint64_t kZmmState = 0xe0;
    const bool os_ymm = (xcr0 & kYmmState) == kYmmState;
    const bool os_zmm = os_ymm && (xcr0 & kZmmState) == kZmmState;

    CpuFeatures features;
    features.shani = has_bit(ebx, 29) && ssse3 && sse41;
    features.avx2 = os_ymm && avx && has_bit(ebx, 5);
    features.avx512 = os_zmm && has_bit(ebx, 16) && has_bit(ebx, 31);
    features.shani_and_avx512 = features.shani && features.avx512;
    return features;
}

#elif defined(__aarch64__)

// The kernel tells which instructions user space may run; the ID registers need its help anyway.
CpuFeatures detect_cpu() noexcept {
    CpuFeatures features;
    features.sha2 = (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
    return features;
}

#elif defined(__wasm__)

// A module with vector instructions does not load where they are missing.
CpuFeatures detect_cpu() noexcept {
    CpuFeatures features;
#if defined(__wasm_simd128__)
    features.simd128 = true;
#endif
    return features;
}

#else

// Only the portable path is built for other CPU families.
CpuFeatures detect_cpu() noexcept {
    return {};
}

#endif

// Each engine's own description, indexed by its Implementation.
constexpr std::array<const Engine *, kImplementations.size()> kEngines = {
#define QUORVEL_SHA256_ENGINE(name) &detail::name##_engine,
#include "nostr_crypto/sha256/engine_list.h"
#undef QUORVEL_SHA256_ENGINE
};

bool listed(Implementation implementation) noexcept {
    return static_cast<std::size_t>(implementation) < kEngines.size();
}

const Engine &engine_of(Implementation implementation) noexcept {
    return *kEngines[static_cast<std::size_t>(implementation)];
}

// What the timing searches: a plan of `nblocks` blocks with seven nonce digits at bytes 44-50 of
// the first, where a short note has them, and every later block shared, as in a note of that
// size. An engine that runs batches itself is timed so, as the search runs it.
class TimingBench {
  public:
    static constexpr std::size_t kMaxBlocks = 16;

    explicit TimingBench(std::size_t nblocks) noexcept {
        TestPattern pattern(0x1b873593);
        pattern.fill(bytes_.data(), bytes_.size());
        const std::size_t tail_size = nblocks * kBlock;
        for (std::size_t lane = 0; lane < kMaxWidth; ++lane) {
            tails_[lane] = bytes_.data() + lane * tail_size;
            std::fill_n(tails_[lane] + kDigitsOffset, kDigits, '0');
        }
        const StateWords midstate = SHA256_INITIAL_STATE;
        prepare_search(midstate.data(), bytes_.data(), nblocks, kDigitsOffset, kDigits, plan_);
    }

    // Attempts per second over about `budget`, or 0 when the clock gives nothing to go by.
    double attempts_per_second(const BatchEngine &engine,
                               std::chrono::steady_clock::duration budget) noexcept {
        using Clock = std::chrono::steady_clock;
        constexpr std::size_t kMaxChecks = 1 << 16;
        // A run's setup is paid once per call, as the search pays it once per 10000 attempts.
        const std::size_t calls_per_check = engine.run != nullptr ? 1 : 16;
        hash(engine);  // warm the code and the data
        const Clock::time_point start = Clock::now();
        Clock::duration elapsed{};
        std::uint64_t attempts = 0;
        for (std::size_t check = 0; check < kMaxChecks && elapsed < budget; ++check) {
            for (std::size_t i = 0; i < calls_per_check; ++i) {
                attempts += hash(engine);
            }
            elapsed = Clock::now() - start;
        }
        const double seconds = std::chrono::duration<double>(elapsed).count();
        return seconds > 0 && elapsed >= budget ? static_cast<double>(attempts) / seconds : 0;
    }

  private:
    static constexpr std::size_t kDigitsOffset = 44;
    static constexpr unsigned kDigits = 7;
    static constexpr std::uint64_t kRunBatches = 64;

    // One call's attempts.
    std::uint64_t hash(const BatchEngine &engine) noexcept {
        std::uint32_t first[kMaxWidth];
        if (engine.run == nullptr) {
            engine.search_first(plan_, tails_.data(), first);
            return engine.width;
        }
        // A limit of 0: the run stops early only at a first word of 0.
        SearchRun run{tails_.data(), kDigitsOffset, kDigits, engine.width, kRunBatches, 0, 0, 0,
                      first};
        engine.run(plan_, run);
        return run.done * engine.width;
    }

    SearchPlan plan_;
    std::array<unsigned char, kMaxWidth * kMaxBlocks * kBlock> bytes_;
    std::array<unsigned char *, kMaxWidth> tails_;
};

class Selection {
  public:
    Selection() noexcept {
        const CpuFeatures cpu = detect_cpu();
        for (Implementation implementation : kImplementations) {
            const auto index = static_cast<std::size_t>(implementation);
            const Engine &engine = engine_of(implementation);
            batches_[index] = {implementation, engine.width,        engine.compress,
                               engine.search,  engine.search_first, engine.run};
            available_[index] = usable(implementation, cpu);
        }
        single_ = first_available([](Implementation implementation) {
            return engine_of(implementation).single != nullptr;
        });
        compress_ = engine_of(single_).single;
    }

    bool available(Implementation implementation) const noexcept {
        return listed(implementation) && available_[static_cast<std::size_t>(implementation)];
    }
    const BatchEngine &batch(Implementation implementation) const noexcept {
        return batches_[static_cast<std::size_t>(implementation)];
    }
    Implementation single() const noexcept { return single_; }
    void compress(std::uint32_t state[8], const unsigned char *blocks,
                  std::size_t nblocks) const noexcept {
        compress_(state, blocks, nblocks);
    }
    // Timed at the first use rather than at start-up, so that a program that never searches
    // never pays for it.
    const BatchEngine &search() noexcept {
        const BatchEngine *engine = search_.load(std::memory_order_acquire);
        return engine != nullptr ? *engine : timed_search();
    }
    void force_search(Implementation implementation) noexcept {
        search_.store(&batch(implementation), std::memory_order_release);
    }
    Implementation fastest_search_of(bool (*wanted)(Implementation)) const noexcept {
        return fastest_search_among(wanted);
    }

  private:
    // Once, however many threads ask at the same time (the others wait, so they do not disturb
    // the timing); an engine forced meanwhile stands.
    const BatchEngine &timed_search() noexcept {
        static const bool timed = [this] {
            const BatchEngine *none = nullptr;
            search_.compare_exchange_strong(none, &batch(fastest_search()),
                                            std::memory_order_acq_rel);
            return true;
        }();
        static_cast<void>(timed);
        return *search_.load(std::memory_order_acquire);
    }

    // An engine wider than the self-tests hold is never called.
    bool usable(Implementation implementation, const CpuFeatures &cpu) const noexcept {
        const Engine &engine = engine_of(implementation);
        if (!engine.built() || (engine.needs != nullptr && !(cpu.*engine.needs)) ||
            engine.width == 0 || engine.width > kMaxWidth) {
            return false;
        }
        if (implementation == Implementation::portable) {
            return true;  // the reference the others are tested against
        }
        return (engine.single == nullptr || passes_self_test(engine.single)) &&
               passes_self_test(batch(implementation));
    }

    // The first available engine in the order that breaks ties, of those `wanted` takes.
    template <typename Wanted>
    Implementation first_available(Wanted wanted) const noexcept {
        for (Implementation implementation : kImplementations) {
            if (available(implementation) && wanted(implementation)) {
                return implementation;
            }
        }
        return Implementation::portable;
    }

    Implementation fastest_search() const noexcept {
        return fastest_search_among([](Implementation) { return true; });
    }

    // The best of a few short rounds per engine and plan, taken in turns so that a burst of load
    // elsewhere on the machine spoils one round of each rather than all of one. Two plans, a short
    // note's and a long one's, because engines that tie on the first can differ by half on the
    // second; an engine's score is the geometric mean of its two rates. Another engine must beat
    // the preferred one clearly to be taken.
    template <typename Candidate>
    Implementation fastest_search_among(Candidate candidate) const noexcept {
        const auto timed = [this, &candidate](Implementation implementation) {
            return available(implementation) && candidate(implementation);
        };
        constexpr int kRounds = 6;
        constexpr auto kBudget = std::chrono::microseconds(300);
        constexpr double kClearMargin = 1.03;
        constexpr std::array<std::size_t, 2> kPlanBlocks = {2, TimingBench::kMaxBlocks};
        const Implementation preferred = first_available(candidate);
        if (!kTimesEngines ||
            std::count_if(kImplementations.begin(), kImplementations.end(), timed) < 2) {
            return preferred;
        }
        std::array<std::array<double, kImplementations.size()>, kPlanBlocks.size()> rate{};
        for (std::size_t p = 0; p < kPlanBlocks.size(); ++p) {
            const std::unique_ptr<TimingBench> bench(new (std::nothrow)
                                                         TimingBench(kPlanBlocks[p]));
            if (!bench) {
                return preferred;
            }
            for (int round = 0; round < kRounds; ++round) {
                for (Implementation implementation : kImplementations) {
                    if (timed(implementation)) {
                        double &best = rate[p][static_cast<std::size_t>(implementation)];
                        best = std::max(best,
                                        bench->attempts_per_second(batch(implementation), kBudget));
                    }
                }
            }
        }
        const auto score = [&rate](Implementation implementation) {
            const auto index = static_cast<std::size_t>(implementation);
            return std::sqrt(rate[0][index] * rate[1][index]);
        };
        Implementation chosen = preferred;
        double chosen_score = score(preferred);
        for (Implementation implementation : kImplementations) {
            if (const double s = score(implementation); s > chosen_score * kClearMargin) {
                chosen = implementation;
                chosen_score = s;
            }
        }
        // Nothing timed, or the preferred engine not at all: no measurement to trust.
        return chosen_score > 0 && score(preferred) > 0 ? chosen : preferred;
    }

    std::array<BatchEngine, kImplementations.size()> batches_{};
    std::array<bool, kImplementations.size()> available_{};
    Implementation single_ = Implementation::portable;
    CompressFn compress_ = nullptr;
    std::atomic<const BatchEngine *> search_{nullptr};
};

Selection &selection() noexcept {
    static Selection instance;
    return instance;
}

}  // namespace

bool built(Implementation implementation) noexcept {
    return listed(implementation) && engine_of(implementation).built();
}

const char *implementation_name(Implementation implementation) noexcept {
    return listed(implementation) ? engine_of(implementation).name : "unknown";
}

std::vector<Implementation> available_implementations() {
    std::vector<Implementation> result;
    for (Implementation implementation : kImplementations) {
        if (selection().available(implementation)) {
            result.push_back(implementation);
        }
    }
    return result;
}

CompressFn single_stream(Implementation implementation) noexcept {
    return selection().available(implementation) ? engine_of(implementation).single : nullptr;
}

std::optional<BatchEngine> batch(Implementation implementation) noexcept {
    if (!selection().available(implementation)) {
        return std::nullopt;
    }
    return selection().batch(implementation);
}

Implementation single_stream_implementation() noexcept {
    return selection().single();
}

void compress(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks) noexcept {
    selection().compress(state, blocks, nblocks);
}

const BatchEngine &search_engine() noexcept {
    return selection().search();
}

void select_implementations() noexcept {
    selection();
}

Implementation time_search_engines(bool (*wanted)(Implementation)) noexcept {
    return selection().fastest_search_of(wanted);
}

bool force_search_engine(Implementation implementation) noexcept {
    if (!selection().available(implementation)) {
        return false;
    }
    selection().force_search(implementation);
    return true;
}

}  // namespace quorvel::sha256
