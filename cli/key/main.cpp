// quorvel-key: key pairs, NIP-06 mnemonics and NIP-19 key texts from the shell.
#include "command.h"
#include "options.h"
#include "subcommands.h"

int main(int argc, char **argv) {
    return quorvel::cli::run_secret_command(argc, argv, parse_key_options, run_key_command);
}
