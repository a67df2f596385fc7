// Secrets that do not fit SecretArray: whole plain records, and heap bytes of a
// size known only at run time. Both are wiped before their storage goes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <type_traits>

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

// Heap bytes through malloc, so a failed allocation is a value to test, not a throw.
class WipedHeapBuffer {
  public:
    explicit WipedHeapBuffer(std::size_t size) noexcept
        : bytes_(static_cast<unsigned char *>(std::malloc(size))), size_(size) {}
    WipedHeapBuffer(const WipedHeapBuffer &) = delete;
    WipedHeapBuffer &operator=(const WipedHeapBuffer &) = delete;
    ~WipedHeapBuffer() {
        if (bytes_ != nullptr) {
            secure_wipe(bytes_, size_);
            std::free(bytes_);
        }
    }

    explicit operator bool() const noexcept { return bytes_ != nullptr; }
    unsigned char *data() noexcept { return bytes_; }
    const unsigned char *data() const noexcept { return bytes_; }
    std::size_t size() const noexcept { return size_; }

  private:
    unsigned char *bytes_;
    std::size_t size_;
};

}  // namespace quorvel
