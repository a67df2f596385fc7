// The mining run: worker threads searching one event until one succeeds or
// the time limit passes.
#pragma once

#include <pthread.h>

#include "mining_job.h"

using ThreadStarter = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

// Runs the workers on the filled job and reports the outcome: the found event
// on standard output, or its messages on standard error. Returns the exit
// status. start_thread is how workers are created (a seam for tests).
int run_mining(mining_job &job, ThreadStarter start_thread = pthread_create);

// The workers' start routine; arg is the job.
void *miner_thread(void *arg);
