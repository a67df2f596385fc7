#pragma once

// Writes the usage text on standard error.
void usage(const char *program_name);
