#include "post_mining.h"

#include <quorvel.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "internal/undumped.h"
#include "mining_job.h"
#include "mining_report.h"

namespace {

// Difficulty 0 asks for no search: the event is signed as it is.
MinedEvent sign_as_is(const cJSON *event, const unsigned char *key) {
    const cJSON *kind = cJSON_GetObjectItemCaseSensitive(event, "kind");
    const cJSON *content = cJSON_GetObjectItemCaseSensitive(event, "content");
    const cJSON *tags = cJSON_GetObjectItemCaseSensitive(event, "tags");
    MinedEvent mined;
    mined.event.reset(nostr_create_and_sign_event(static_cast<int>(cJSON_GetNumberValue(kind)),
                                                  cJSON_GetStringValue(content), tags, key, 0));
    if (!mined.event) {
        quorvel::cli::report_error("Mining failed: the event could not be signed");
        mined.exit_status = EXIT_FAILURE;
    }
    return mined;
}

}  // namespace

MinedEvent mine_event(const cJSON *event, const quorvel::cli::PrivateKey &key, unsigned difficulty,
                      const MiningLimits &limits) {
    if (difficulty == 0) {
        return sign_as_is(event, key.data());
    }
    // The job holds a copy of the key: on pages no core file keeps, wiped as it goes.
    const quorvel::Undumped<mining_job> job_pages;
    if (job_pages.get() == nullptr) {
        quorvel::cli::report_error("Cannot set aside memory for the key: %s", std::strerror(errno));
        return {nullptr, false, EXIT_FAILURE};
    }
    mining_job &job = *job_pages.get();
    const JobCleanup cleanup(job);
    std::memcpy(job.private_key, key.data(), key.size());
    // The run takes the event it mines; the input stays for the next version.
    job.event = cJSON_Duplicate(event, true);
    if (job.event == nullptr) {
        quorvel::cli::report_error("Mining failed: out of memory");
        return {nullptr, false, EXIT_FAILURE};
    }
    job.difficulty = static_cast<std::int32_t>(difficulty);
    job.thread_count = static_cast<std::int32_t>(limits.threads);
    job.timeout_seconds = static_cast<std::int32_t>(limits.timeout_seconds);
    job.log_path = limits.log_path;
    TerminalWatch watch(isatty(STDERR_FILENO) == 1);
    const MiningOutcome outcome = run_mining(job, watch);
    if (outcome.state == MINING_FOUND) {
        MinedEvent mined;
        mined.event.reset(job.result);
        job.result = nullptr;
        return mined;
    }
    if (outcome.state == MINING_TIMED_OUT) {
        return {nullptr, true, std::nullopt};
    }
    return {nullptr, false, report_unmined(outcome, "")};
}
