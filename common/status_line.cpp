#include "status_line.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kYear = 365 * kDay;

std::string formatted(const char *format, double first, double second) {
    char text[64];
    std::snprintf(text, sizeof text, format, first, second);
    return text;
}

std::string rate_text(double per_second) {
    if (per_second >= 1e6) {
        return formatted("%.1f M/s", per_second / 1e6, 0);
    }
    return formatted("%.0f k/s", per_second / 1e3, 0);
}

// Whole years in words up to trillions, then as a power of ten: a wait that long only needs
// its size.
std::string years_text(double years) {
    if (years == 1) {
        return "1 year";
    }
    constexpr struct {
        double size;
        const char *name;
    } kScales[] = {{1e12, "trillion"}, {1e9, "billion"}, {1e6, "million"}, {1e3, "thousand"}};
    if (years >= 1000 * kScales[0].size) {
        return formatted("10^%.0f years", std::floor(std::log10(years)), 0);
    }
    for (const auto &scale : kScales) {
        if (years >= scale.size) {
            const std::string count = formatted("%.0f", std::floor(years / scale.size), 0);
            return count + " " + scale.name + " years";
        }
    }
    return formatted("%.0f years", years, 0);
}

}  // namespace

std::string short_duration(double seconds) {
    if (!std::isfinite(seconds)) {
        return "forever";
    }
    if (seconds >= kYear) {
        return years_text(std::floor(seconds / kYear));
    }
    if (seconds < kMinute) {
        return formatted("%.0fs", std::floor(seconds), 0);
    }
    if (seconds < kHour) {
        return formatted("%.0fm%02.0fs", std::floor(seconds / kMinute),
                         std::floor(std::fmod(seconds, kMinute)));
    }
    if (seconds < kDay) {
        return formatted("%.0fh%02.0fm", std::floor(seconds / kHour),
                         std::floor(std::fmod(seconds, kHour) / kMinute));
    }
    return formatted("%.0fd%02.0fh", std::floor(seconds / kDay),
                     std::floor(std::fmod(seconds, kDay) / kHour));
}

std::string status_line(const RunStatus &status) {
    std::string line = std::to_string(status.attempts) + " " + status.unit;
    const double rate = status.elapsed_seconds > 0
                            ? static_cast<double>(status.attempts) / status.elapsed_seconds
                            : 0;
    if (rate > 0) {
        line += ", " + rate_text(rate);
    }
    line += ", best " + std::to_string(status.best) + " of " + std::to_string(status.target) +
            ", " + short_duration(status.elapsed_seconds) + " elapsed";
    if (rate > 0) {
        // Each attempt wins with chance 2^-target, whatever came before: the wait from now on
        // is geometric, its median ln 2 and its 95th percentile ln 20 mean waits.
        const double mean_seconds = std::ldexp(1.0, status.target) / rate;
        line += ", median " + short_duration(std::log(2.0) * mean_seconds) + ", 95% by " +
                short_duration(std::log(20.0) * mean_seconds);
    }
    return line;
}

void draw_status_line(const RunStatus &status) {
    std::fprintf(stderr, "\r%s\033[K", status_line(status).c_str());
}

void clear_status_line() {
    std::fputs("\r\033[K", stderr);
}
