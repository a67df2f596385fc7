// Text from elsewhere (a relay, a decoded entity) as a terminal may show it.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::cli {

// The text with every byte that could move the cursor, end the line or start a
// terminal command written out as JSON writes it: \n, \r, \t, \b, \f, \\ and
// \u00XX for the other C0 controls and DEL, \uXXXX for the C1 controls and
// U+2028 and U+2029, and \xXX for a byte that is no part of well-formed UTF-8.
// Everything else is kept as it is.
std::string escape_for_terminal(std::string_view text);

}  // namespace quorvel::cli
