# libsecp256k1's internal field, group and scalar code, which lib/nostr_secp256k1/curve_walk.cpp
# compiles: the source of the very version installed, from Debian's source package (fetched by
# scripts/fetch-debian-source.sh, which has apt check it against the archive's signatures).
# QUORVEL_SECP256K1_SOURCE names a tree unpacked already. Sets QUORVEL_SECP256K1_SOURCE_DIR.

execute_process(COMMAND dpkg-query -W -f=\${Version}\\n libsecp256k1-dev
  OUTPUT_VARIABLE quorvel_secp256k1_versions RESULT_VARIABLE quorvel_query_result
  ERROR_QUIET)
string(REGEX MATCH "^[^\n]+" quorvel_secp256k1_deb_version "${quorvel_secp256k1_versions}")
if(NOT quorvel_query_result EQUAL 0 OR NOT quorvel_secp256k1_deb_version)
  message(FATAL_ERROR "dpkg-query knows no libsecp256k1-dev: its source version is not known")
endif()
# Upstream's version: the Debian version without its epoch and revision.
string(REGEX REPLACE "^[0-9]+:" "" quorvel_secp256k1_upstream "${quorvel_secp256k1_deb_version}")
string(REGEX REPLACE "-[^-]*$" "" quorvel_secp256k1_upstream "${quorvel_secp256k1_upstream}")
if(NOT quorvel_secp256k1_upstream VERSION_EQUAL SECP256K1_VERSION)
  message(FATAL_ERROR "libsecp256k1-dev ${quorvel_secp256k1_deb_version} is not the "
    "libsecp256k1 ${SECP256K1_VERSION} pkg-config finds")
endif()

set(QUORVEL_SECP256K1_SOURCE "" CACHE PATH
  "libsecp256k1's unpacked source of the installed version (default: fetched into the build)")
if(QUORVEL_SECP256K1_SOURCE)
  set(QUORVEL_SECP256K1_SOURCE_DIR ${QUORVEL_SECP256K1_SOURCE})
else()
  set(QUORVEL_SECP256K1_SOURCE_DIR
    ${CMAKE_BINARY_DIR}/libsecp256k1-source/${quorvel_secp256k1_deb_version})
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh
      libsecp256k1=${quorvel_secp256k1_deb_version} ${QUORVEL_SECP256K1_SOURCE_DIR}
    RESULT_VARIABLE quorvel_fetch_result)
  if(NOT quorvel_fetch_result EQUAL 0)
    message(FATAL_ERROR "Could not fetch libsecp256k1 ${quorvel_secp256k1_deb_version}'s source")
  endif()
endif()

# The tree must be that version: its changelog's first line names it.
file(STRINGS ${QUORVEL_SECP256K1_SOURCE_DIR}/debian/changelog quorvel_changelog_head LIMIT_COUNT 1)
if(NOT quorvel_changelog_head MATCHES "^libsecp256k1 \\(${quorvel_secp256k1_deb_version}\\)")
  message(FATAL_ERROR "${QUORVEL_SECP256K1_SOURCE_DIR} is not libsecp256k1 "
    "${quorvel_secp256k1_deb_version}: ${quorvel_changelog_head}")
endif()
