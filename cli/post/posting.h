// The whole of quorvel-post once its options are read.
#pragma once

#include "options.h"

// Mines, signs and publishes every event of the input as the options say, one after another;
// the exit status: 0 only when every relay accepted every event.
int post_event(const PostOptions &options);
