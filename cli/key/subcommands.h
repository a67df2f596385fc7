// The work of each quorvel-key command, once its options are read and the
// library is started. Each returns the exit status.
#pragma once

#include "options.h"

int run_key_command(const KeyOptions &options);
