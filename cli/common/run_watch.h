// What the searching commands share while their workers run: the stop signals, taken by the
// watching thread, the watch's rhythm and clock, and the line an interruption ends with.
#pragma once

#include <signal.h>
#include <time.h>

#include <cstdint>

namespace quorvel::cli {

// SIGINT and SIGTERM are held for the main thread to take while it watches the run (workers
// started after inherit the mask), so they end the run instead of the process.
class StopSignals {
  public:
    StopSignals() noexcept;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;
    ~StopSignals();

    // The stop signal that arrived, or 0.
    int taken() const noexcept;

  private:
    sigset_t set_{};
    sigset_t previous_{};
};

// When the watcher next redraws its status line and looks for the stop signals: a quarter of a
// second from now, on the real-time clock that pthread_cond_timedwait reads.
timespec watch_deadline() noexcept;

// Seconds since started, both on the monotonic clock.
double seconds_since(const timespec &started) noexcept;

// "Interrupted after N <unit>; best difficulty B" on standard error; returns the exit status a
// shell gives a command the signal ended.
int report_interruption(std::uint64_t attempts, const char *unit, int best,
                        int signal_number) noexcept;

}  // namespace quorvel::cli
