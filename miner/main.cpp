#include <fcntl.h>
#include <quorvel.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "event_input.h"
#include "internal/secure.h"
#include "internal/undumped.h"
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

// A standard stream that is closed would hand its number to the next file
// opened ("debug.log", the event file), and the result would go there. Hold
// it with /dev/null opened for reading, so writing to it fails instead.
void keep_standard_streams_apart() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
            }
        }
    }
}

// The result only counts once it has left the process.
int close_standard_output() {
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, "Error: Cannot write the result: %s\n", std::strerror(errno));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

// True, after saying why, for an event no search can accept: retrying would
// not change that, so it is refused before any worker starts.
bool refused(const cJSON *event) {
    const char *problem = nostr_pow_event_problem(event);
    if (problem != nullptr) {
        std::fprintf(stderr, "Error: %s\n", problem);
    }
    return problem != nullptr;
}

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
    job.event = parse_event(text.get()).release();
    text.reset();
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
    keep_standard_streams_apart();
    // The key arrives with the arguments; a core file would keep it.
    quorvel::forbid_core_dumps();
    const quorvel::Undumped<mining_job> job_pages;
    if (job_pages.get() == nullptr) {
        std::fputs("Error: Memory allocation failed\n", stderr);
        return EXIT_FAILURE;
    }
    mining_job &job = *job_pages.get();
    miner_options options;
    switch (parse_options(argc, argv, options)) {
        case parse_outcome::exit_success:
            return EXIT_SUCCESS;
        case parse_outcome::exit_failure:
            return EXIT_FAILURE;
        case parse_outcome::run:
            break;
    }
    const int status = mine(options, job);
    return status == EXIT_SUCCESS ? close_standard_output() : status;
}
