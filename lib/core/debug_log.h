// The search's progress file, "debug.log" in the working directory unless the
// caller names another (path; null for the default, "" for none). Every
// entry is its own open-append-close, so concurrent searches interleave
// whole lines; a file that cannot be opened, or is not a regular file (a
// symlink, a FIFO), is skipped silently.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>

namespace quorvel::debug_log {

void progress(const char *path, std::uint64_t attempts, int interval_best, int overall_best,
              int target);
// attempts: this search's own count, the winner included.
void success(const char *path, int difficulty, int target, std::uint64_t nonce,
             std::uint64_t attempts, const cJSON *final_event);
void failure(const char *path, std::uint64_t attempts);

}  // namespace quorvel::debug_log
