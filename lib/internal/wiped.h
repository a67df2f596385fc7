// Secrets that do not fit SecretArray: whole plain records, and heap bytes of a
// size known only at run time. Both are wiped before their storage goes; heap
// bytes that are public anyway can skip the wipe.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "internal/secure.h"

namespace quorvel {

// A plain record (an extended key, say) that wipes itself; starts zeroed.
template <typename T>
class Wiped {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    Wiped() noexcept = default;
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;
    ~Wiped() { secure_wipe(&value_, sizeof value_); }

    T &get() noexcept { return value_; }
    const T &get() const noexcept { return value_; }

  private:
    T value_{};
};

// Heap bytes through malloc, so a failed allocation is a value to test, not a
// throw. With kWipe the bytes are wiped before they are freed. Const guards the
// ownership, not the bytes, as with a pointer.
template <bool kWipe>
class HeapBuffer {
  public:
    HeapBuffer() noexcept = default;
    // A zero size still allocates, so only a real failure reads as one.
    explicit HeapBuffer(std::size_t size) noexcept
        : bytes_(static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size))),
          size_(bytes_ != nullptr ? size : 0) {}
    HeapBuffer(HeapBuffer &&other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    HeapBuffer &operator=(HeapBuffer &&other) noexcept {
        if (this != &other) {
            release();
            bytes_ = std::exchange(other.bytes_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    HeapBuffer(const HeapBuffer &) = delete;
    HeapBuffer &operator=(const HeapBuffer &) = delete;
    ~HeapBuffer() { release(); }

    explicit operator bool() const noexcept { return bytes_ != nullptr; }
    unsigned char *data() const noexcept { return bytes_; }
    char *chars() const noexcept { return reinterpret_cast<char *>(bytes_); }
    std::size_t size() const noexcept { return size_; }

  private:
    void release() noexcept {
        if (bytes_ == nullptr) {
            return;
        }
        if constexpr (kWipe) {
            secure_wipe(bytes_, size_);
        }
        std::free(bytes_);
        bytes_ = nullptr;
        size_ = 0;
    }

    unsigned char *bytes_ = nullptr;
    std::size_t size_ = 0;
};

// For key material, plaintext and anything derived from them.
using WipedHeapBuffer = HeapBuffer<true>;
// For bytes that are public anyway (ciphertext, encoded payloads).
using PlainHeapBuffer = HeapBuffer<false>;

}  // namespace quorvel
