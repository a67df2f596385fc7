# The library's sources, for lib/CMakeLists.txt and the WebAssembly build (web/CMakeLists.txt).
# QUORVEL_SEARCH_SOURCES: the proof-of-work search with what it needs and without the curve,
# libsodium or utf8proc: the part the WebAssembly module is built from. QUORVEL_SOURCES: all.
set(QUORVEL_LIB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUORVEL_SEARCH_SOURCES
  ${QUORVEL_LIB_DIR}/core/debug_log.cpp
  ${QUORVEL_LIB_DIR}/core/event_serialization.cpp
  ${QUORVEL_LIB_DIR}/core/hex.cpp
  ${QUORVEL_LIB_DIR}/core/nonce_hasher.cpp
  ${QUORVEL_LIB_DIR}/core/nonce_placement.cpp
  ${QUORVEL_LIB_DIR}/core/nonce_tag.cpp
  ${QUORVEL_LIB_DIR}/core/nonce_template.cpp
  ${QUORVEL_LIB_DIR}/core/pow_event.cpp
  ${QUORVEL_LIB_DIR}/core/pow_prepared.cpp
  ${QUORVEL_LIB_DIR}/core/pow_search.cpp
  ${QUORVEL_LIB_DIR}/core/status.cpp
  ${QUORVEL_LIB_DIR}/nostr_crypto/sha256.cpp)
file(GLOB QUORVEL_SHA256_SOURCES CONFIGURE_DEPENDS ${QUORVEL_LIB_DIR}/nostr_crypto/sha256/*.cpp)
list(APPEND QUORVEL_SEARCH_SOURCES ${QUORVEL_SHA256_SOURCES})
file(GLOB QUORVEL_SOURCES CONFIGURE_DEPENDS
  ${QUORVEL_LIB_DIR}/core/*.cpp
  ${QUORVEL_LIB_DIR}/nostr_aes/*.cpp
  ${QUORVEL_LIB_DIR}/nostr_chacha20/*.cpp
  ${QUORVEL_LIB_DIR}/nostr_crypto/*.cpp
  ${QUORVEL_LIB_DIR}/nostr_secp256k1/*.cpp
  ${QUORVEL_LIB_DIR}/nostr_secp256k1/curve_walk.c)
list(APPEND QUORVEL_SOURCES ${QUORVEL_SHA256_SOURCES})
