// The name lib/core includes the SHA-256 engines' face by, until its includes say sha256/engine.h.
#pragma once

#include "nostr_crypto/sha256/engine.h"
