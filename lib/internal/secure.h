// Wiping storage for secrets: whatever held key material is zeroed before
// its storage is released, in a way the optimiser may not drop.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <span>

namespace quorvel {

inline void secure_wipe(void *data, std::size_t len) noexcept {
    if (data != nullptr && len != 0) {
        explicit_bzero(data, len);
    }
}

// A fixed-size secret that wipes itself; copying would leave an unwiped twin.
template <std::size_t N>
class SecretArray {
  public:
    SecretArray() noexcept = default;
    SecretArray(const SecretArray &) = delete;
    SecretArray &operator=(const SecretArray &) = delete;
    ~SecretArray() { secure_wipe(bytes_.data(), N); }

    unsigned char *data() noexcept { return bytes_.data(); }
    const unsigned char *data() const noexcept { return bytes_.data(); }
    static constexpr std::size_t size() noexcept { return N; }
    std::span<unsigned char, N> span() noexcept { return bytes_; }
    unsigned char &operator[](std::size_t i) noexcept { return bytes_[i]; }
    const unsigned char &operator[](std::size_t i) const noexcept { return bytes_[i]; }

  private:
    std::array<unsigned char, N> bytes_{};
};

}  // namespace quorvel

#include <string>

namespace quorvel {

// Text that holds a secret (a key as typed); wiped when destroyed or replaced.
class SecretString {
  public:
    SecretString() = default;
    SecretString(const SecretString &) = delete;
    SecretString &operator=(const SecretString &) = delete;
    ~SecretString() { clear(); }

    // May throw std::bad_alloc; the previous value is wiped first.
    void assign(const char *text) {
        clear();
        text_.assign(text);
    }
    void clear() noexcept {
        secure_wipe(text_.data(), text_.capacity());
        text_.clear();
    }
    const char *c_str() const noexcept { return text_.c_str(); }

  private:
    std::string text_;
};

}  // namespace quorvel
