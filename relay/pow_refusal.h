// The difficulty a relay asks for when it refuses an event with "pow: ...".
#pragma once

#include <optional>
#include <string_view>

namespace quorvel::relay {

// The number after "less than", after "<", or before "bits", else the
// largest number in the message; nullopt for a message that does not begin
// with "pow:" or holds no number. Numbers past 256 read as 257.
std::optional<unsigned> asked_difficulty(std::string_view message);

}  // namespace quorvel::relay
