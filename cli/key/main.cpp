// quorvel-key: key pairs, NIP-06 mnemonics and NIP-19 key texts from the shell.
#include <cstdlib>

#include "command.h"
#include "internal/undumped.h"
#include "options.h"
#include "output.h"
#include "subcommands.h"

int main(int argc, char **argv) {
    quorvel::cli::keep_standard_streams_apart();
    // Most subcommands read or make a private key; a core file would keep it.
    quorvel::forbid_core_dumps();
    key_options options;
    const quorvel::cli::parse_outcome outcome = parse_key_options(argc, argv, options);
    const int status =
        quorvel::cli::exit_status_after(outcome, [&options] { return run_key_command(options); });
    // Help and version go through stdio, which reports a failed write only when flushed.
    return quorvel::cli::deliver_standard_output() ? status : EXIT_FAILURE;
}
