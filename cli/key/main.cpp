// quorvel-key: key pairs, NIP-06 mnemonics and NIP-19 key texts from the shell.
#include <cstdlib>

#include "command.h"
#include "options.h"
#include "subcommands.h"

int main(int argc, char **argv) {
    key_options options;
    switch (parse_key_options(argc, argv, options)) {
        case quorvel::cli::parse_outcome::exit_success:
            return EXIT_SUCCESS;
        case quorvel::cli::parse_outcome::exit_failure:
            return EXIT_FAILURE;
        case quorvel::cli::parse_outcome::run:
            break;
    }
    const quorvel::cli::library_session library;
    if (!library.started()) {
        return EXIT_FAILURE;
    }
    return run_key_command(options);
}
