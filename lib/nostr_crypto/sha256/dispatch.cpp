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
#include "nostr_crypto/sha256/engine.h"
#include "nostr_crypto/sha256/self_test.h"

namespace quorvel::sha256 {
namespace {

using detail::kMaxWidth;
using detail::passes_self_test;
using detail::TestPattern;

constexpr std::size_t kBlock = 64;
using StateWords = std::array<std::uint32_t, 8>;

// What the fast paths need; all false on a CPU family without detection here.
struct CpuFeatures {
    bool shani = false;
    bool avx2 = false;
    bool avx512 = false;
    bool sha2 = false;  // aarch64's SHA-256 instructions
};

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
    return features;
}

#elif defined(__aarch64__)

// The kernel tells which instructions user space may run; the ID registers need its help anyway.
CpuFeatures detect_cpu() noexcept {
    CpuFeatures features;
    features.sha2 = (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
    return features;
}

#else

// Only the portable path is built for other CPU families.
CpuFeatures detect_cpu() noexcept {
    return {};
}

#endif

// A batch of width 1: the single-stream path from the midstate.
template <CompressFn single>
void compress_one(const std::uint32_t midstate[8], const unsigned char *const *tails,
                  std::size_t nblocks, std::uint32_t (*out)[8]) {
    std::copy_n(midstate, 8, out[0]);
    single(out[0], tails[0], nblocks);
}

// A search without a plan of its own: the whole tail from the original midstate.
template <CompressBatchFn compress>
void search_whole_tail(const SearchPlan &plan, const unsigned char *const *tails,
                       std::uint32_t (*out)[8]) {
    compress(plan.midstate, tails, plan.nblocks, out);
}

// Word 0 of each state of a full search, for engines without a search of their own for it.
template <SearchFn full>
void first_words_of(const SearchPlan &plan, const unsigned char *const *tails,
                    std::uint32_t *first) {
    std::uint32_t out[1][8];
    full(plan, tails, out);
    first[0] = out[0][0];
}

struct Candidate {
    Implementation implementation;
    const char *name;
    bool (*runs_on)(const CpuFeatures &);
    CompressFn single;  // nullptr when the path only comes in batches
    BatchEngine batch;
};

constexpr bool any_cpu(const CpuFeatures &) {
    return true;
}

// A path whose compile probe failed: it runs nowhere.
[[maybe_unused]] constexpr Candidate not_built(Implementation implementation, const char *name) {
    return {implementation, name, nullptr, nullptr, {implementation, 0, nullptr, nullptr, nullptr}};
}

// In enum order, so that an Implementation indexes this table. The x86 paths are built only
// for x86-64 and armv8 only for aarch64 (lib/CMakeLists.txt); elsewhere they are not_built.
constexpr auto kPortableSearch = search_whole_tail<compress_one<detail::compress_portable>>;
constexpr std::array<Candidate, 7> kCandidates = {{
    {Implementation::portable,
     "portable",
     any_cpu,
     detail::compress_portable,
     {Implementation::portable, 1, compress_one<detail::compress_portable>, kPortableSearch,
      first_words_of<kPortableSearch>}},
#if defined(QUORVEL_HAVE_SHANI)
    {Implementation::shani,
     "shani",
     [](const CpuFeatures &f) { return f.shani; },
     detail::compress_shani,
     {Implementation::shani, 1, compress_one<detail::compress_shani>, detail::search_shani,
      detail::search_first_shani}},
    {Implementation::shani_multi,
     "shani_multi",
     [](const CpuFeatures &f) { return f.shani; },
     nullptr,
     {Implementation::shani_multi, detail::kShaniStreams, detail::compress_batch_shani_multi,
      detail::search_shani_multi, detail::search_first_shani_multi}},
#else
    not_built(Implementation::shani, "shani"),
    not_built(Implementation::shani_multi, "shani_multi"),
#endif
#if defined(QUORVEL_HAVE_AVX512)
    {Implementation::avx512,
     "avx512",
     [](const CpuFeatures &f) { return f.avx512; },
     nullptr,
     {Implementation::avx512, detail::kAvx512Lanes, detail::compress_batch_avx512,
      detail::search_avx512, detail::search_first_avx512}},
#else
    not_built(Implementation::avx512, "avx512"),
#endif
#if defined(QUORVEL_HAVE_AVX2)
    {Implementation::avx2,
     "avx2",
     [](const CpuFeatures &f) { return f.avx2; },
     nullptr,
     {Implementation::avx2, detail::kAvx2Lanes, detail::compress_batch_avx2, detail::search_avx2,
      detail::search_first_avx2}},
#else
    not_built(Implementation::avx2, "avx2"),
#endif
#if defined(QUORVEL_HAVE_SHANI)
    {Implementation::shani_x4,
     "shani_x4",
     [](const CpuFeatures &f) { return f.shani; },
     nullptr,
     {Implementation::shani_x4, detail::kShaniX4Streams, detail::compress_batch_shani_x4,
      detail::search_shani_x4, detail::search_first_shani_x4}},
#else
    not_built(Implementation::shani_x4, "shani_x4"),
#endif
#if defined(QUORVEL_HAVE_ARMV8)
    {Implementation::armv8,
     "armv8",
     [](const CpuFeatures &f) { return f.sha2; },
     detail::compress_armv8,
     {Implementation::armv8, detail::kArmv8Streams, detail::compress_batch_armv8,
      detail::search_armv8, detail::search_first_armv8}},
#else
    not_built(Implementation::armv8, "armv8"),
#endif
}};

constexpr bool table_in_enum_order() {
    for (std::size_t i = 0; i < kCandidates.size(); ++i) {
        if (static_cast<std::size_t>(kCandidates[i].implementation) != i) {
            return false;
        }
    }
    return true;
}
static_assert(table_in_enum_order());
static_assert(std::all_of(kCandidates.begin(), kCandidates.end(),
                          [](const Candidate &c) { return c.batch.width <= kMaxWidth; }));

// The order to fall back on and to break ties with; the measurements behind it are in
// ARCHITECTURE.md (Fast paths). The search engine is timed at its first use, so this order only
// breaks ties and stands in when timing fails or there is nothing to choose between.
constexpr std::array kSearchPreference = {Implementation::avx512,      Implementation::shani_x4,
                                          Implementation::shani_multi, Implementation::shani,
                                          Implementation::avx2,        Implementation::armv8,
                                          Implementation::portable};
constexpr std::array kSinglePreference = {Implementation::shani, Implementation::armv8,
                                          Implementation::portable};

const Candidate &candidate(Implementation implementation) noexcept {
    return kCandidates[static_cast<std::size_t>(implementation)];
}

// What the timing searches: a plan of `nblocks` blocks with seven nonce digits at bytes 44-50 of
// the first, where a short note has them, and every later block shared, as in a note of that
// size.
class TimingBench {
  public:
    static constexpr std::size_t kMaxBlocks = 16;

    explicit TimingBench(std::size_t nblocks) noexcept {
        TestPattern pattern(0x1b873593);
        pattern.fill(bytes_.data(), bytes_.size());
        const std::size_t tail_size = nblocks * kBlock;
        for (std::size_t lane = 0; lane < kMaxWidth; ++lane) {
            tails_[lane] = bytes_.data() + lane * tail_size;
        }
        const StateWords midstate = SHA256_INITIAL_STATE;
        prepare_search(midstate.data(), bytes_.data(), nblocks, 44, 7, plan_);
    }

    // Attempts per second over about `budget`, or 0 when the clock gives nothing to go by.
    double attempts_per_second(const BatchEngine &engine,
                               std::chrono::steady_clock::duration budget) noexcept {
        using Clock = std::chrono::steady_clock;
        constexpr std::size_t kCallsPerCheck = 16;
        constexpr std::size_t kMaxChecks = 1 << 16;
        std::uint32_t first[kMaxWidth];
        engine.search_first(plan_, tails_.data(), first);  // warm the code and the data
        const Clock::time_point start = Clock::now();
        Clock::duration elapsed{};
        std::size_t calls = 0;
        for (std::size_t check = 0; check < kMaxChecks && elapsed < budget; ++check) {
            for (std::size_t i = 0; i < kCallsPerCheck; ++i) {
                engine.search_first(plan_, tails_.data(), first);
            }
            calls += kCallsPerCheck;
            elapsed = Clock::now() - start;
        }
        const double seconds = std::chrono::duration<double>(elapsed).count();
        return seconds > 0 && elapsed >= budget
                   ? static_cast<double>(calls * engine.width) / seconds
                   : 0;
    }

  private:
    SearchPlan plan_;
    std::array<unsigned char, kMaxWidth * kMaxBlocks * kBlock> bytes_;
    std::array<const unsigned char *, kMaxWidth> tails_;
};

class Selection {
  public:
    Selection() noexcept {
        const CpuFeatures cpu = detect_cpu();
        for (const Candidate &c : kCandidates) {
            available_[static_cast<std::size_t>(c.implementation)] = usable(c, cpu);
        }
        single_ = &candidate(first_available(kSinglePreference));
    }

    bool available(Implementation implementation) const noexcept {
        const auto index = static_cast<std::size_t>(implementation);
        return index < available_.size() && available_[index];
    }
    const Candidate &single() const noexcept { return *single_; }
    // Timed at the first use rather than at start-up, so that a program that never searches
    // never pays for it.
    const BatchEngine &search() noexcept {
        const BatchEngine *engine = search_.load(std::memory_order_acquire);
        return engine != nullptr ? *engine : timed_search();
    }
    void force_search(Implementation implementation) noexcept {
        search_.store(&candidate(implementation).batch, std::memory_order_release);
    }

  private:
    // Once, however many threads ask at the same time (the others wait, so they do not disturb
    // the timing); an engine forced meanwhile stands.
    const BatchEngine &timed_search() noexcept {
        static const bool timed = [this] {
            const BatchEngine *none = nullptr;
            search_.compare_exchange_strong(none, &candidate(fastest_search()).batch,
                                            std::memory_order_acq_rel);
            return true;
        }();
        static_cast<void>(timed);
        return *search_.load(std::memory_order_acquire);
    }

    static bool usable(const Candidate &c, const CpuFeatures &cpu) noexcept {
        if (c.runs_on == nullptr || !c.runs_on(cpu)) {
            return false;
        }
        if (c.implementation == Implementation::portable) {
            return true;  // the reference the others are tested against
        }
        return (c.single == nullptr || passes_self_test(c.single)) && passes_self_test(c.batch);
    }

    template <std::size_t N>
    Implementation first_available(const std::array<Implementation, N> &preference) const noexcept {
        for (Implementation implementation : preference) {
            if (available(implementation)) {
                return implementation;
            }
        }
        return Implementation::portable;
    }

    // The best of a few short rounds per engine and plan, taken in turns so that a burst of load
    // elsewhere on the machine spoils one round of each rather than all of one. Two plans, a short
    // note's and a long one's, because engines that tie on the first can differ by half on the
    // second; an engine's score is the geometric mean of its two rates. Another engine must beat
    // the preferred one clearly to be taken.
    Implementation fastest_search() const noexcept {
        constexpr int kRounds = 6;
        constexpr auto kBudget = std::chrono::microseconds(300);
        constexpr double kClearMargin = 1.03;
        constexpr std::array<std::size_t, 2> kPlanBlocks = {2, TimingBench::kMaxBlocks};
        const Implementation preferred = first_available(kSearchPreference);
        if (std::count(available_.begin(), available_.end(), true) < 2) {
            return preferred;
        }
        std::array<std::array<double, kCandidates.size()>, kPlanBlocks.size()> rate{};
        for (std::size_t p = 0; p < kPlanBlocks.size(); ++p) {
            const std::unique_ptr<TimingBench> bench(new (std::nothrow)
                                                         TimingBench(kPlanBlocks[p]));
            if (!bench) {
                return preferred;
            }
            for (int round = 0; round < kRounds; ++round) {
                for (Implementation implementation : kSearchPreference) {
                    if (available(implementation)) {
                        double &best = rate[p][static_cast<std::size_t>(implementation)];
                        best = std::max(best, bench->attempts_per_second(
                                                  candidate(implementation).batch, kBudget));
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
        for (Implementation implementation : kSearchPreference) {
            if (const double s = score(implementation); s > chosen_score * kClearMargin) {
                chosen = implementation;
                chosen_score = s;
            }
        }
        // Nothing timed, or the preferred engine not at all: no measurement to trust.
        return chosen_score > 0 && score(preferred) > 0 ? chosen : preferred;
    }

    std::array<bool, kCandidates.size()> available_{};
    const Candidate *single_ = nullptr;
    std::atomic<const BatchEngine *> search_{nullptr};
};

Selection &selection() noexcept {
    static Selection instance;
    return instance;
}

}  // namespace

bool built(Implementation implementation) noexcept {
    const auto index = static_cast<std::size_t>(implementation);
    return index < kCandidates.size() && kCandidates[index].runs_on != nullptr;
}

const char *implementation_name(Implementation implementation) noexcept {
    const auto index = static_cast<std::size_t>(implementation);
    return index < kCandidates.size() ? kCandidates[index].name : "unknown";
}

std::vector<Implementation> available_implementations() {
    std::vector<Implementation> result;
    for (const Candidate &c : kCandidates) {
        if (selection().available(c.implementation)) {
            result.push_back(c.implementation);
        }
    }
    return result;
}

CompressFn single_stream(Implementation implementation) noexcept {
    return selection().available(implementation) ? candidate(implementation).single : nullptr;
}

std::optional<BatchEngine> batch(Implementation implementation) noexcept {
    if (!selection().available(implementation)) {
        return std::nullopt;
    }
    return candidate(implementation).batch;
}

Implementation single_stream_implementation() noexcept {
    return selection().single().implementation;
}

void compress(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks) noexcept {
    selection().single().single(state, blocks, nblocks);
}

const BatchEngine &search_engine() noexcept {
    return selection().search();
}

void select_implementations() noexcept {
    selection();
}

bool force_search_engine(Implementation implementation) noexcept {
    if (!selection().available(implementation)) {
        return false;
    }
    selection().force_search(implementation);
    return true;
}

}  // namespace quorvel::sha256
