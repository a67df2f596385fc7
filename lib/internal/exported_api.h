// Forced into every library source ahead of everything else. The library is
// compiled with hidden visibility; declaring the public header's names here
// first gives exactly those the default visibility, so their definitions are
// the only ones the shared library can export.
#pragma once

#pragma GCC visibility push(default)
#include <quorvel.h>
#pragma GCC visibility pop
