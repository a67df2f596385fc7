// The heap buffer every working buffer of the library goes through: failure as
// a value, a zero size that still allocates, and ownership that moves.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "internal/wiped.h"

namespace {

using quorvel::PlainHeapBuffer;
using quorvel::WipedHeapBuffer;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMallocCanFail = false;
#else
constexpr bool kMallocCanFail = true;
#endif

// Through a volatile, so the compiler sees no impossible size at build time.
std::size_t runtime_size(std::size_t size) {
    volatile std::size_t value = size;
    return value;
}

TEST(HeapBuffer, FailedAllocationIsAnEmptyBuffer) {
    if (!kMallocCanFail) {
        GTEST_SKIP() << "the sanitizer's allocator aborts instead of returning null";
    }
    const WipedHeapBuffer failed(runtime_size(SIZE_MAX));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.data(), nullptr);
    EXPECT_EQ(failed.size(), 0U);
}

TEST(HeapBuffer, ZeroSizeIsARealBuffer) {
    const WipedHeapBuffer empty(0);
    EXPECT_TRUE(empty);
    EXPECT_EQ(empty.size(), 0U);
}

TEST(HeapBuffer, MoveHandsOverTheBytes) {
    PlainHeapBuffer source(16);
    ASSERT_TRUE(source);
    unsigned char *const bytes = source.data();

    PlainHeapBuffer target;
    EXPECT_FALSE(target);
    target = std::move(source);
    EXPECT_EQ(target.data(), bytes);
    EXPECT_EQ(target.size(), 16U);
    EXPECT_FALSE(source);
    EXPECT_EQ(source.size(), 0U);

    const PlainHeapBuffer constructed(std::move(target));
    EXPECT_EQ(constructed.data(), bytes);
    EXPECT_FALSE(target);
}

}  // namespace
