// The process's one curve context, shared by the adapter's wrappers.
#pragma once

#include <secp256k1.h>

namespace quorvel {

// Null while the library is stopped. Read-only on purpose: between start and
// stop any number of threads may hand it to the curve library at once.
const secp256k1_context *curve_context() noexcept;

}  // namespace quorvel
