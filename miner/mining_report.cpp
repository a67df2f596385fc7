#include "mining_report.h"

#include <cjson/cJSON.h>

#include <cstdlib>

#include "command.h"
#include "internal/cjson_owner.h"
#include "internal/secure.h"
#include "output.h"
#include "status_line.h"

namespace {

using quorvel::cli::report_error;

int print_result(const cJSON *result, bool compact) {
    const quorvel::CjsonText text(compact ? cJSON_PrintUnformatted(result) : cJSON_Print(result));
    if (!text) {
        report_error("Failed to serialize result event");
        return EXIT_FAILURE;
    }
    return quorvel::cli::print_line(text.get()) ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int TerminalWatch::watch(const RunStatus &status) {
    if (const int signal_number = signals_.taken(); signal_number != 0) {
        return signal_number;
    }
    if (show_progress_) {
        draw_status_line(status);
    }
    return 0;
}

void TerminalWatch::end() {
    if (show_progress_) {
        clear_status_line();
    }
}

int report_unmined(const MiningOutcome &outcome, const char *timed_out) {
    switch (outcome.state) {
        case MINING_FAILED:
            report_error("Mining failed: %s", outcome.failure.c_str());
            return EXIT_FAILURE;
        case MINING_INTERRUPTED:
            return quorvel::cli::report_interruption(outcome.attempts, "attempts", outcome.best,
                                                     outcome.signal_number);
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
