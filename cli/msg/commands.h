// encrypt and decrypt, once the options are read and the library is started.
#pragma once

#include "options.h"

// The exit status.
int run_msg_command(const MsgOptions &options);
