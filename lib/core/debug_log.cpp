/*
 * Appends the progress and outcome of a proof-of-work search to a log file. Each entry point gets
 * a fresh handle from open_log, writes through stdio and lets the LogFile owner flush and close it
 * on return, so no state is kept between calls.
 */
#include "core/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "internal/cjson_owner.h"

namespace quorvel::debug_log {
namespace {

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};
using LogFile = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file of that name is written: a symlink could point the
// lines at someone else's file, and a FIFO would block the search in open.
LogFile open_log(const char *path) {
    if (path != nullptr && *path == '\0') {
        return nullptr;
    }
    // O_NOFOLLOW makes open fail on a symlink as the last path component. With O_NONBLOCK, a FIFO
    // that has no reader fails at once instead of waiting for one.
    const int fd = open(path != nullptr ? path : "debug.log",
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    std::FILE *file = nullptr;
    // Checks the descriptor already open, not the path, so the file tested is the file written. A
    // FIFO that has a reader gets past open and is turned away here.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        file = fdopen(fd, "a");
    }
    // fdopen takes over fd only when it succeeds; from then on fclose closes it, and a close here
    // would be a second one.
    if (file == nullptr) {
        close(fd);
    }
    return LogFile(file);
}

}  // namespace

void progress(const char *path, std::uint64_t attempts, int interval_best, int overall_best,
              int target) {
    if (LogFile log = open_log(path)) {
        std::fprintf(log.get(),
                     "PoW mining: %llu attempts, best this round: %d, overall best: %d, goal: %d\n",
                     static_cast<unsigned long long>(attempts), interval_best, overall_best,
                     target);
    }
}

void success(const char *path, int difficulty, int target, std::uint64_t nonce,
             std::uint64_t attempts, const cJSON *final_event) {
    LogFile log = open_log(path);
    if (!log) {
        return;
    }
    std::fprintf(log.get(),
                 "PoW SUCCESS: Found difficulty %d (target %d) at nonce %llu after %llu attempts\n",
                 difficulty, target, static_cast<unsigned long long>(nonce),
                 static_cast<unsigned long long>(attempts));
    // The line above stays in the log even if the event cannot be printed.
    if (CjsonText text{cJSON_Print(final_event)}) {
        std::fprintf(log.get(), "Final event: %s\n", text.get());
    }
}

void failure(const char *path, std::uint64_t attempts) {
    if (LogFile log = open_log(path)) {
        std::fprintf(log.get(), "PoW FAILED: Mining failed after %llu attempts\n",
                     static_cast<unsigned long long>(attempts));
    }
}

}  // namespace quorvel::debug_log
