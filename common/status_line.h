// The line that shows a search's progress on a terminal: attempts, rate, the best
// difficulty so far, the time spent and the time the target may yet take.
#pragma once

#include <cstdint>
#include <string>

struct RunStatus {
    std::uint64_t attempts = 0;
    int best = 0;
    int target = 0;
    double elapsed_seconds = 0;
    // What an attempt is: the miner's nonces, or keys.
    const char *unit = "attempts";
};

// The line, without its carriage return: "<attempts> <unit>, <rate>/s, best <b> of <target>,
// <elapsed> elapsed, median <t>, 95% by <t>", the last two left out until a rate is measured.
std::string status_line(const RunStatus &status);

// Draws the line over the one before on standard error, or takes it away.
void draw_status_line(const RunStatus &status);
void clear_status_line();

// Seconds as "42s", "3m07s", "5h02m", "12d05h", "1 year", "3 years", "12 thousand years" (and
// million, billion, trillion) or, from 1000 trillion years on, "10^18 years".
std::string short_duration(double seconds);
