// The mining run of quorvel-mine and quorvel-post: worker threads slicing one prepared search
// until one succeeds, the time limit passes or the command stops it. It prints nothing: it
// returns an outcome, and the command's watcher sees it while it runs.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

#include "mining_job.h"
#include "status_line.h"

using ThreadStarter = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

// The command's side of a run, called on the thread that started it while the workers search.
class RunWatcher {
  public:
    virtual ~RunWatcher() = default;
    // About every 250 ms while the run lasts: the stop signal that arrived, or 0.
    virtual int watch(const RunStatus &status) = 0;
    // Once, as the run ends.
    virtual void end() = 0;
};

struct MiningOutcome {
    MiningState state = MINING_RUNNING;
    // MINING_START_FAILED: the set-up step that failed; MINING_FAILED: why the search did.
    std::string failure;
    // Every worker's attempts and the best difficulty any found.
    std::uint64_t attempts = 0;
    int best = 0;
    int signal_number = 0;  // MINING_INTERRUPTED: the signal that stopped it
};

// Runs the workers on the filled job. MINING_FOUND leaves the mined event in job.result (the
// job's event, which it takes). start_thread is how workers are created (a seam for tests).
MiningOutcome run_mining(mining_job &job, RunWatcher &watcher,
                         ThreadStarter start_thread = pthread_create);

// The workers' start routine; arg is the job.
void *miner_thread(void *arg);
