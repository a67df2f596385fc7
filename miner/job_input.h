// What the job mines: its key and its event, as the options say where to find them.
#pragma once

#include "mining_job.h"
#include "options.h"

// Fills the job's key (private, or public for an event left unsigned) and
// event. False after reporting why, with nothing left to mine.
bool read_job_input(MinerOptions &options, mining_job &job);
