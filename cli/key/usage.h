#pragma once

// Writes the help text of quorvel-key on standard output.
void print_key_usage(const char *invoked_as);
