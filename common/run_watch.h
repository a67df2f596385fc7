// What the searching commands share while their workers run: the stop signals, taken by the
// watching thread, the watch's rhythm and clock, and the line an interruption ends with.
#pragma once

#include <signal.h>
#include <time.h>

#include <cstdint>

namespace quorvel::cli {

// While it lives, SIGINT and SIGTERM end the run instead of the process: a handler notes the
// signal, whichever thread it reaches (a command may have threads of its own besides the run's,
// quorvel-post's relay client), for the watching thread to take.
class StopSignals {
  public:
    StopSignals() noexcept;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;
    ~StopSignals();

    // The stop signal that arrived, or 0.
    int taken() const noexcept;

  private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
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
