// quorvel-post: mines an event to what the relays require and publishes it.
#include "command.h"
#include "options.h"
#include "posting.h"

int main(int argc, char **argv) {
    return quorvel::cli::run_secret_command(argc, argv, parse_post_options, post_event);
}
