// Scrubbing of secrets, and heap buffers that scrub themselves before release.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

// Sets length bytes to zero in a way the optimiser may not drop, even right
// before the memory is freed or goes out of scope. Null or 0 does nothing.
void memory_clear(void *buffer, std::size_t length) noexcept;

namespace quorvel {

// Heap bytes from malloc, so that a failed allocation is a status and never an
// exception. With kClearOnRelease the bytes are scrubbed before they are freed.
template <bool kClearOnRelease>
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

    unsigned char *data() const noexcept { return bytes_; }
    char *chars() const noexcept { return reinterpret_cast<char *>(bytes_); }
    std::size_t size() const noexcept { return size_; }
    explicit operator bool() const noexcept { return bytes_ != nullptr; }

  private:
    void release() noexcept {
        if (bytes_ == nullptr) {
            return;
        }
        if constexpr (kClearOnRelease) {
            memory_clear(bytes_, size_);
        }
        std::free(bytes_);
        bytes_ = nullptr;
        size_ = 0;
    }

    unsigned char *bytes_ = nullptr;
    std::size_t size_ = 0;
};

// For key material, plaintext and anything derived from them.
using ClearedBuffer = HeapBuffer<true>;
// For bytes that are public anyway (ciphertext, encoded payloads).
using PlainBuffer = HeapBuffer<false>;

}  // namespace quorvel
