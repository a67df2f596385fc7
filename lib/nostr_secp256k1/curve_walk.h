// A run of consecutive curve points S, S + G, S + 2G, ... on libsecp256k1's own field and group
// code, for searches over public keys: one point addition per step, the inversions of a batch
// shared, and for each point the x of its two images under the curve's endomorphism.
// curve_walk.c is C, as libsecp256k1's internals are; CurveWalk owns one walk for C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORVEL_WALK_BATCH 1024
/* A point's x, then the x of the point times lambda (beta * x) and times lambda^2 (beta^2 * x). */
#define QUORVEL_WALK_IMAGES 3

typedef unsigned char QuorvelWalkCandidates[QUORVEL_WALK_IMAGES][32];

typedef struct QuorvelCurveWalk QuorvelCurveWalk;

/* A walk not yet started, or NULL when memory ran out. */
QuorvelCurveWalk *quorvel_curve_walk_create(void);
void quorvel_curve_walk_destroy(QuorvelCurveWalk *walk);

/* Starts at a point given compressed (SEC 1): 1, or 0 when it is none. */
int quorvel_curve_walk_start(QuorvelCurveWalk *walk, const unsigned char *first33);

/* The next QUORVEL_WALK_BATCH points: out[i] for first + (steps + i) * G, where steps counts the
 * points of the batches before. */
void quorvel_curve_walk_next(QuorvelCurveWalk *walk, QuorvelWalkCandidates *out);

/* lambda^power modulo the group order, big-endian: the scalar that maps a key to the one whose
 * point's x is beta^power * x. Power 0 to 2. */
void quorvel_endomorphism_scalar(unsigned power, unsigned char *out32);

#ifdef __cplusplus
}

#include <array>
#include <cstdint>
#include <span>

namespace quorvel {

using CurveX = std::array<unsigned char, 32>;
inline constexpr std::size_t kEndomorphismImages = QUORVEL_WALK_IMAGES;
using WalkCandidates = std::array<CurveX, kEndomorphismImages>;
static_assert(sizeof(WalkCandidates) == sizeof(QuorvelWalkCandidates));

class CurveWalk {
  public:
    static constexpr std::size_t kBatch = QUORVEL_WALK_BATCH;

    CurveWalk() noexcept : walk_(quorvel_curve_walk_create()) {}
    CurveWalk(const CurveWalk &) = delete;
    CurveWalk &operator=(const CurveWalk &) = delete;
    ~CurveWalk() { quorvel_curve_walk_destroy(walk_); }

    // False when it is no point, or memory ran out.
    bool start(std::span<const unsigned char, 33> first) noexcept {
        steps_ = 0;
        return walk_ != nullptr && quorvel_curve_walk_start(walk_, first.data()) == 1;
    }

    // out[i] is first + (steps() + i) * G; steps() then grows by kBatch.
    void next_batch(std::span<WalkCandidates, kBatch> out) noexcept {
        quorvel_curve_walk_next(walk_, reinterpret_cast<QuorvelWalkCandidates *>(out.data()));
        steps_ += kBatch;
    }

    std::uint64_t steps() const noexcept { return steps_; }

  private:
    QuorvelCurveWalk *walk_;
    std::uint64_t steps_ = 0;
};

inline CurveX endomorphism_scalar(unsigned power) noexcept {
    CurveX scalar{};
    quorvel_endomorphism_scalar(power, scalar.data());
    return scalar;
}

}  // namespace quorvel
#endif
