#include <quorvel.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "event_input.h"
#include "internal/secure.h"
#include "internal/undumped.h"
#include "key_input.h"
#include "mining_job.h"
#include "mining_run.h"
#include "options.h"
#include "output.h"

namespace {

// Releases the job's trees and wipes its key, before the library stops.
class JobCleanup {
  public:
    explicit JobCleanup(mining_job &job) : job_(job) {}
    JobCleanup(const JobCleanup &) = delete;
    JobCleanup &operator=(const JobCleanup &) = delete;
    ~JobCleanup() {
        cJSON_Delete(job_.event);
        cJSON_Delete(job_.result);
        job_.event = job_.result = nullptr;
        quorvel::secure_wipe(job_.private_key, sizeof job_.private_key);
    }

  private:
    mining_job &job_;
};

// True, after saying why, for an event no search can accept: retrying would
// not change that, so it is refused before any worker starts.
bool refused(const cJSON *event) {
    const char *problem = nostr_pow_event_problem(event);
    if (problem != nullptr) {
        quorvel::cli::report_error("%s", problem);
    }
    return problem != nullptr;
}

// The parsed event, or null after reporting why; its text is released on return.
quorvel::CjsonPtr read_event(const MinerOptions &options) {
    quorvel::cli::InputText text;
    const char *path = options.event_path ? options.event_path->c_str() : nullptr;
    return read_event_text(path, text) ? parse_event(text.c_str()) : nullptr;
}

// The key of -nsec: hex, an nsec, or an ncryptsec whose passphrase is asked for on the terminal.
// False after reporting why.
bool decode_key(const char *text, mining_job &job) {
    if (quorvel::cli::is_ncryptsec(text)) {
        quorvel::cli::PrivateKey key;
        if (!quorvel::cli::decrypt_private_key(text, "-nsec", nullptr, key)) {
            return false;
        }
        std::memcpy(job.private_key, key.data(), key.size());
        return true;
    }
    if (nostr_decode_nsec(text, job.private_key) != NOSTR_SUCCESS) {
        quorvel::cli::report_error("Invalid private key format");
        return false;
    }
    return true;
}

// With the library started; the job is cleaned up before it stops.
int mine(MinerOptions &options, mining_job &job) {
    const JobCleanup cleanup(job);
    const bool decoded = decode_key(options.key_text->c_str(), job);
    // Only the decoded key is needed from here on: the text is wiped before mining starts.
    options.key_text.reset();
    if (!decoded) {
        return EXIT_FAILURE;
    }
    job.event = read_event(options).release();
    if (job.event == nullptr || refused(job.event)) {
        return EXIT_FAILURE;
    }
    job.difficulty = options.difficulty;
    job.thread_count = options.thread_count;
    job.timeout_seconds = options.timeout_minutes * 60;
    return run_mining(job);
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
    // Help goes to standard error: only a mined result has output to deliver.
    const bool mined = outcome == quorvel::cli::ParseOutcome::run && status == EXIT_SUCCESS;
    return mined && !quorvel::cli::deliver_standard_output() ? EXIT_FAILURE : status;
}
