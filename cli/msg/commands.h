// The commands of quorvel-msg, once the options are read and the library is started.
#pragma once

#include "options.h"

// The exit status.
int run_msg_command(const MsgOptions &options);

// dm and open (private_messages.cpp): exit statuses.
int send_private_message(const MsgOptions &options);
int open_gift_wraps(const MsgOptions &options);
