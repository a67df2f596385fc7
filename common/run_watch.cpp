#include "run_watch.h"

#include <cstdio>

namespace quorvel::cli {

namespace {

constexpr long kWatchNanos = 250000000;
constexpr long kNanosPerSecond = 1000000000;

volatile sig_atomic_t g_stop_signal = 0;

void note_stop_signal(int signal_number) {
    g_stop_signal = signal_number;
}

}  // namespace

StopSignals::StopSignals() noexcept {
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
}

int StopSignals::taken() const noexcept {
    return g_stop_signal;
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
