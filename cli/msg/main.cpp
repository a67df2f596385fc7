// quorvel-msg: NIP-44 and NIP-04 direct messages from the shell.
#include <cstdlib>

#include "command.h"
#include "commands.h"
#include "internal/undumped.h"
#include "options.h"
#include "output.h"

int main(int argc, char **argv) {
    quorvel::cli::keep_standard_streams_apart();
    // The private key and the plaintexts would be in a core file.
    quorvel::forbid_core_dumps();
    msg_options options;
    const quorvel::cli::parse_outcome outcome = parse_msg_options(argc, argv, options);
    const int status =
        quorvel::cli::exit_status_after(outcome, [&options] { return run_msg_command(options); });
    // Help and version go through stdio, which reports a failed write only when flushed.
    return quorvel::cli::deliver_standard_output() ? status : EXIT_FAILURE;
}
