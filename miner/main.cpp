#include <quorvel.h>

#include <cstdio>
#include <cstdlib>

#include "event_check.h"
#include "event_input.h"
#include "internal/secure.h"
#include "mining_job.h"
#include "mining_run.h"
#include "options.h"

namespace {

// Stops the library on every path once it has started; wipes the key.
class library_session {
  public:
    explicit library_session(mining_job &job) : job_(job) {}
    library_session(const library_session &) = delete;
    library_session &operator=(const library_session &) = delete;
    ~library_session() {
        cJSON_Delete(job_.event);
        cJSON_Delete(job_.result);
        job_.event = job_.result = nullptr;
        quorvel::secure_wipe(job_.private_key, sizeof job_.private_key);
        nostr_cleanup();
    }

  private:
    mining_job &job_;
};

event_text read_event(const miner_options &options) {
    return options.event_path ? read_event_file(options.event_path->c_str()) : read_stdin_json();
}

int mine(miner_options &options, mining_job &job) {
    if (nostr_init() != NOSTR_SUCCESS) {
        std::fputs("Error: Failed to initialize quorvel library\n", stderr);
        return EXIT_FAILURE;
    }
    library_session session(job);
    const bool decoded =
        nostr_decode_nsec(options.key_text->c_str(), job.private_key) == NOSTR_SUCCESS;
    // Only the decoded key is needed from here on: the text is wiped before mining starts.
    options.key_text.reset();
    if (!decoded) {
        std::fputs("Error: Invalid private key format\n", stderr);
        return EXIT_FAILURE;
    }
    event_text text = read_event(options);
    if (!text) {
        return EXIT_FAILURE;
    }
    job.event = cJSON_Parse(text.get());
    text.reset();
    if (job.event == nullptr) {
        std::fputs("Error: Invalid JSON event format\n", stderr);
        return EXIT_FAILURE;
    }
    job.difficulty = options.difficulty;
    job.thread_count = options.thread_count;
    job.timeout_seconds = options.timeout_minutes * 60;
    // Without a time limit such an event would keep the workers retrying forever.
    if (const char *message = unminable_event_message(job.event);
        message != nullptr && job.timeout_seconds == 0) {
        std::fputs(message, stderr);
        return EXIT_FAILURE;
    }
    return run_mining(job);
}

}  // namespace

int main(int argc, char **argv) {
    mining_job job;
    miner_options options;
    switch (parse_options(argc, argv, options)) {
        case parse_outcome::exit_success:
            return EXIT_SUCCESS;
        case parse_outcome::exit_failure:
            return EXIT_FAILURE;
        case parse_outcome::run:
            break;
    }
    return mine(options, job);
}
