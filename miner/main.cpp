#include <quorvel.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "internal/undumped.h"
#include "job_input.h"
#include "mining_job.h"
#include "mining_report.h"
#include "options.h"
#include "output.h"

namespace {

// With the library started; the job is cleaned up before it stops.
int mine(MinerOptions &options, mining_job &job) {
    const JobCleanup cleanup(job);
    if (!read_job_input(options, job)) {
        return EXIT_FAILURE;
    }
    job.compact = options.compact;
    job.keep_created_at = options.keep_created_at;
    if (options.debug_log) {
        job.log_path = *options.debug_log == "none" ? "" : options.debug_log->c_str();
    }
    job.shard = options.shard;
    job.difficulty = options.difficulty;
    job.thread_count = options.thread_count;
    job.timeout_seconds = options.timeout_minutes * 60;
    return mine_and_print(job, options.progress || isatty(STDERR_FILENO) == 1);
}

}  // namespace

int main(int argc, char **argv) {
    quorvel::cli::keep_standard_streams_apart();
    // The key arrives with the arguments; a core file would keep it.
    quorvel::forbid_core_dumps();
    const quorvel::Undumped<mining_job> job_pages;
    if (job_pages.get() == nullptr) {
        quorvel::cli::report_error("Cannot set aside memory for the key: %s", std::strerror(errno));
        return EXIT_FAILURE;
    }
    mining_job &job = *job_pages.get();
    MinerOptions options;
    const quorvel::cli::ParseOutcome outcome = parse_options(argc, argv, options);
    const int status =
        quorvel::cli::exit_status_after(outcome, [&options, &job] { return mine(options, job); });
    // Help goes to standard error: only a mined result or the version has output to deliver.
    const bool mined = outcome == quorvel::cli::ParseOutcome::run && status == EXIT_SUCCESS;
    const bool printed = mined || options.version_printed;
    return printed && !quorvel::cli::deliver_standard_output() ? EXIT_FAILURE : status;
}
