// quorvel-msg: NIP-44 and NIP-04 direct messages from the shell.
#include "command.h"
#include "commands.h"
#include "options.h"

int main(int argc, char **argv) {
    return quorvel::cli::run_secret_command(argc, argv, parse_msg_options, run_msg_command);
}
