#include "mining_report.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "internal/cjson_owner.h"
#include "internal/secure.h"
#include "output.h"
#include "status_line.h"

namespace {

using quorvel::cli::report_error;

volatile sig_atomic_t g_stop_signal = 0;

void note_stop_signal(int signal_number) {
    g_stop_signal = signal_number;
}

int print_result(const cJSON *result, bool compact) {
    const quorvel::CjsonText text(compact ? cJSON_PrintUnformatted(result) : cJSON_Print(result));
    if (!text) {
        report_error("Failed to serialize result event");
        return EXIT_FAILURE;
    }
    return quorvel::cli::print_line(text.get()) ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

TerminalWatch::TerminalWatch(bool show_progress) noexcept : show_progress_(show_progress) {
    g_stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
}

TerminalWatch::~TerminalWatch() {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
}

int TerminalWatch::watch(const RunStatus &status) {
    if (const int signal_number = g_stop_signal; signal_number != 0) {
        return signal_number;
    }
    if (show_progress_) {
        std::fprintf(stderr, "\r%s\033[K", status_line(status).c_str());
    }
    return 0;
}

void TerminalWatch::end() {
    if (show_progress_) {
        std::fputs("\r\033[K", stderr);
    }
}

int report_unmined(const MiningOutcome &outcome, const char *timed_out) {
    switch (outcome.state) {
        case MINING_FAILED:
            report_error("Mining failed: %s", outcome.failure.c_str());
            return EXIT_FAILURE;
        case MINING_INTERRUPTED:
            std::fprintf(stderr, "Interrupted after %llu attempts; best difficulty %d\n",
                         static_cast<unsigned long long>(outcome.attempts), outcome.best);
            // As a shell reports a command the signal ended.
            return 128 + outcome.signal_number;
        case MINING_TIMED_OUT:
            report_error("%s", timed_out);
            return EXIT_FAILURE;
        case MINING_START_FAILED:
            if (!outcome.failure.empty()) {
                report_error("%s", outcome.failure.c_str());
            }
            [[fallthrough]];
        default:
            report_error("Mining failed");
            return EXIT_FAILURE;
    }
}

int mine_and_print(mining_job &job, bool show_progress, ThreadStarter start_thread) {
    TerminalWatch watch(show_progress);
    const MiningOutcome outcome = run_mining(job, watch, start_thread);
    if (outcome.state == MINING_FOUND) {
        return print_result(job.result, job.compact);
    }
    return report_unmined(outcome, "Mining timeout reached");
}

JobCleanup::~JobCleanup() {
    cJSON_Delete(job_.event);
    cJSON_Delete(job_.result);
    job_.event = job_.result = nullptr;
    quorvel::secure_wipe(job_.private_key, sizeof job_.private_key);
}
