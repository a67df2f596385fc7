#include "run_watch.h"

#include <pthread.h>

#include <cstdio>

namespace quorvel::cli {

namespace {

constexpr long kWatchNanos = 250000000;
constexpr long kNanosPerSecond = 1000000000;

}  // namespace

StopSignals::StopSignals() noexcept {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
}

StopSignals::~StopSignals() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::taken() const noexcept {
    const timespec now{};
    const int signal_number = sigtimedwait(&set_, nullptr, &now);
    return signal_number > 0 ? signal_number : 0;
}

timespec watch_deadline() noexcept {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += kWatchNanos;
    if (until.tv_nsec >= kNanosPerSecond) {
        until.tv_nsec -= kNanosPerSecond;
        ++until.tv_sec;
    }
    return until;
}

double seconds_since(const timespec &started) noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - started.tv_sec) +
           static_cast<double>(now.tv_nsec - started.tv_nsec) / kNanosPerSecond;
}

int report_interruption(std::uint64_t attempts, const char *unit, int best,
                        int signal_number) noexcept {
    std::fprintf(stderr, "Interrupted after %llu %s; best difficulty %d\n",
                 static_cast<unsigned long long>(attempts), unit, best);
    return 128 + signal_number;
}

}  // namespace quorvel::cli
