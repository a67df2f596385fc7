// Keeping key material out of core dumps: none for the whole process once it
// holds a key, and pages a dump would leave out for the key itself, should
// dumps ever be allowed again.
#pragma once

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <new>

#include "internal/secure.h"

namespace quorvel {

inline void forbid_core_dumps() noexcept {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// One T on pages of its own, marked MADV_DONTDUMP, locked in memory where the
// limits allow it, and wiped before they are unmapped. get() is null, with
// errno telling why, when no such pages could be had.
template <typename T>
class Undumped {
  public:
    Undumped() noexcept {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        size_ = (sizeof(T) + page - 1) / page * page;
        void *pages =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) {
            return;
        }
        if (madvise(pages, size_, MADV_DONTDUMP) != 0) {
            const int error = errno;
            munmap(pages, size_);
            errno = error;
            return;
        }
        // Kept out of swap when RLIMIT_MEMLOCK allows; the key is no less safe in
        // memory without it, so a refusal is passed over.
        static_cast<void>(mlock(pages, size_));
        value_ = new (pages) T();
    }
    Undumped(const Undumped &) = delete;
    Undumped &operator=(const Undumped &) = delete;
    ~Undumped() {
        if (value_ != nullptr) {
            value_->~T();
            secure_wipe(value_, size_);
            munmap(value_, size_);
        }
    }

    T *get() const noexcept { return value_; }

  private:
    std::size_t size_ = 0;
    T *value_ = nullptr;
};

}  // namespace quorvel
