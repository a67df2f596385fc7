// What the mining commands do around the shared run: the stop signals and the status line they
// watch it with, the lines its outcome is told in, and the release of the job.
#pragma once

#include <signal.h>

#include "mining_job.h"
#include "mining_run.h"

// While it lives, SIGINT and SIGTERM end the run instead of the process: a handler notes the
// signal, whichever thread it reaches (a command may have threads of its own besides the run's),
// and the watch hands it to the run. The status line is redrawn on standard error when
// show_progress.
class TerminalWatch final : public RunWatcher {
  public:
    explicit TerminalWatch(bool show_progress) noexcept;
    TerminalWatch(const TerminalWatch &) = delete;
    TerminalWatch &operator=(const TerminalWatch &) = delete;
    ~TerminalWatch() override;

    int watch(const RunStatus &status) override;
    void end() override;

  private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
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
