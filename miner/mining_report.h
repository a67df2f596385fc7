// What the mining commands do around the shared run: the stop signals and the status line they
// watch it with, the lines its outcome is told in, and the release of the job.
#pragma once

#include "mining_job.h"
#include "mining_run.h"
#include "run_watch.h"

// The command's watcher of a run: the stop signals (quorvel::cli::StopSignals, from its
// construction on) and, when show_progress, the status line on standard error.
class TerminalWatch final : public RunWatcher {
  public:
    explicit TerminalWatch(bool show_progress) noexcept : show_progress_(show_progress) {}

    int watch(const RunStatus &status) override;
    void end() override;

  private:
    const quorvel::cli::StopSignals signals_;
    const bool show_progress_;
};

// Tells an outcome that brought no event ("Error: " lines, or the interruption's summary) and
// returns the exit status; timed_out is the command's own line for MINING_TIMED_OUT.
int report_unmined(const MiningOutcome &outcome, const char *timed_out);

// quorvel-mine's run: the status line when show_progress, then the mined event on standard
// output (indented, or compact) or what kept it. Returns the exit status.
int mine_and_print(mining_job &job, bool show_progress,
                   ThreadStarter start_thread = pthread_create);

// Releases the job's trees and wipes its key.
class JobCleanup {
  public:
    explicit JobCleanup(mining_job &job) noexcept : job_(job) {}
    JobCleanup(const JobCleanup &) = delete;
    JobCleanup &operator=(const JobCleanup &) = delete;
    ~JobCleanup();

  private:
    mining_job &job_;
};
