#include "option_table.h"

#include <quorvel.h>

#include <cstdio>

namespace quorvel::cli {

bool report_unnamed_argument(std::string_view arg) noexcept {
    report_error(arg.starts_with('-') ? "Unknown option '%s'" : "Unexpected argument '%s'",
                 ShownText(arg).c_str());
    return false;
}

void report_missing_value(const char *name) noexcept {
    report_error("Option '%s' needs a value", ShownText(name).c_str());
}

bool is_help_option(std::string_view arg) noexcept {
    return arg == "-h" || arg == "--help";
}

void print_version(const char *program) {
    std::printf("%s %s\nSHA-256 search engine: %s\n", program, QUORVEL_VERSION,
                nostr_search_engine_name());
}

}  // namespace quorvel::cli
