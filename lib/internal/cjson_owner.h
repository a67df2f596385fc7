// Owners for what cJSON hands out: trees (cJSON_Delete) and printed text (free).
#pragma once

#include <cjson/cJSON.h>

#include <cstdlib>
#include <memory>

namespace quorvel {

struct CjsonDeleter {
    void operator()(cJSON *item) const noexcept { cJSON_Delete(item); }
};
using CjsonPtr = std::unique_ptr<cJSON, CjsonDeleter>;

struct FreeDeleter {
    void operator()(void *p) const noexcept { std::free(p); }
};
using CjsonText = std::unique_ptr<char, FreeDeleter>;

}  // namespace quorvel
