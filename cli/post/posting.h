// The whole of quorvel-post once its options are read.
#pragma once

#include "options.h"

// Mines, signs and publishes as the options say; the exit status.
int post_event(const PostOptions &options);
