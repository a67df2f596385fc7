# The SHA-256 engines of the library, for the target QUORVEL_SHA256_TARGET whose objects compile
# the engine files of QUORVEL_SHA256_DIR; the includer sets both and QUORVEL_GENERATED_INCLUDE.

# The CPU family whose SHA-256 engines are probed (below); other families' engines are not built.
set(QUORVEL_CPU_FAMILY "")
if(EMSCRIPTEN)
  set(QUORVEL_CPU_FAMILY wasm32)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(QUORVEL_CPU_FAMILY x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(QUORVEL_CPU_FAMILY aarch64)
endif()

# The SHA-256 engines, each the file nostr_crypto/sha256/<engine>.cpp, listed in the order that
# breaks ties between them (ARCHITECTURE.md, Fast paths); the dispatcher, the tests and the
# benchmarks read this list from the generated nostr_crypto/sha256/engine_list.h. An engine for
# one CPU family is built only for it and only when the compiler takes its instruction-set FLAGS:
# the PROBE is the body of a main() that sees HEADER, and when it compiles, DEFINITION is defined
# for the whole library. Elsewhere the file describes the engine as not built. The dispatcher
# checks the CPU at run time before it calls one. Every CPU has the portable engine.
include(CheckCXXSourceCompiles)
set(QUORVEL_SHA256_ENGINES "")
function(quorvel_sha256_engines)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FAMILY;DEFINITION;HEADER;FLAGS;PROBE" "ENGINES")
  set(sources ${arg_ENGINES})
  list(TRANSFORM sources PREPEND ${QUORVEL_SHA256_DIR}/)
  list(TRANSFORM sources APPEND .cpp)
  foreach(source IN LISTS sources)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "A SHA-256 engine without its file: ${source}")
    endif()
  endforeach()
  set(QUORVEL_SHA256_ENGINES ${QUORVEL_SHA256_ENGINES} ${arg_ENGINES} PARENT_SCOPE)
  if(NOT arg_FAMILY OR NOT arg_FAMILY STREQUAL QUORVEL_CPU_FAMILY)
    return()
  endif()
  set(CMAKE_REQUIRED_FLAGS "${arg_FLAGS}")
  check_cxx_source_compiles("#include <${arg_HEADER}>\nint main() { ${arg_PROBE} }"
    ${arg_DEFINITION})
  if(${arg_DEFINITION})
    separate_arguments(options UNIX_COMMAND "${arg_FLAGS}")
    # The engines' rounds are long unrolled runs of code whose speed on x86-64 follows where they
    # start within a 64-byte line: from one build to the next the same code of avx2 ran at 12.6
    # and 7.5 M attempts/s. Starting every function on a line keeps each build's figures those of
    # its code.
    if(arg_FAMILY STREQUAL "x86_64")
      list(APPEND options -falign-functions=64)
    endif()
    # GCC's fake stack frames for use-after-return checks do not keep the 64-byte alignment of
    # vector locals, and an aligned vector store there faults; the rest of ASan stays on.
    if(QUORVEL_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND options --param=asan-use-after-return=0)
    endif()
    set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "${options}")
    target_compile_definitions(${QUORVEL_SHA256_TARGET} PRIVATE ${arg_DEFINITION})
  endif()
endfunction()
quorvel_sha256_engines(ENGINES avx512 FAMILY x86_64 DEFINITION QUORVEL_HAVE_AVX512
  HEADER immintrin.h FLAGS "-mavx512f -mavx512vl"
  PROBE "__m512i x = _mm512_set1_epi32(1);
     x = _mm512_ternarylogic_epi32(x, _mm512_ror_epi32(x, 7), x, 0x96);
     return _mm256_extract_epi32(_mm512_extracti64x4_epi64(x, 1), 0);")
quorvel_sha256_engines(ENGINES shani_avx512 FAMILY x86_64 DEFINITION QUORVEL_HAVE_SHANI_AVX512
  HEADER immintrin.h FLAGS "-msha -msse4.1 -mavx512f -mavx512vl"
  PROBE "__m128i x = _mm_sha256rnds2_epu32(_mm_setzero_si128(), _mm_setzero_si128(),
     _mm_setzero_si128()); __m512i y = _mm512_broadcast_i32x4(x);
     return _mm_extract_epi32(_mm512_castsi512_si128(_mm512_ror_epi32(y, 7)), 0);")
quorvel_sha256_engines(ENGINES shani_x4 shani_x6 shani_multi shani FAMILY x86_64
  DEFINITION QUORVEL_HAVE_SHANI HEADER immintrin.h FLAGS "-msha -msse4.1"
  PROBE "__m128i x = _mm_setzero_si128(); x = _mm_sha256rnds2_epu32(x, x, x);
     x = _mm_sha256msg2_epu32(_mm_sha256msg1_epu32(x, x), x);
     return _mm_extract_epi32(_mm_blend_epi16(x, _mm_shuffle_epi8(x, x), 0xf0), 0);")
quorvel_sha256_engines(ENGINES avx2 FAMILY x86_64 DEFINITION QUORVEL_HAVE_AVX2
  HEADER immintrin.h FLAGS "-mavx2"
  PROBE "__m256i x = _mm256_set1_epi32(1); x = _mm256_shuffle_epi8(_mm256_slli_epi32(x, 3), x);
     return _mm256_extract_epi32(_mm256_permute2x128_si256(x, x, 0x31), 0);")
quorvel_sha256_engines(ENGINES armv8 FAMILY aarch64 DEFINITION QUORVEL_HAVE_ARMV8
  HEADER arm_neon.h FLAGS "-march=armv8-a+crypto"
  PROBE "uint32x4_t x = vdupq_n_u32(1);
     x = vsha256h2q_u32(vsha256hq_u32(x, x, x), x, x);
     x = vsha256su1q_u32(vsha256su0q_u32(x, x), x, x);
     return static_cast<int>(vgetq_lane_u32(x, 0));")
# No flags of its own: the whole module is built with -msimd128 or without it, as one file that
# either loads or does not, and the probe fails without them.
quorvel_sha256_engines(ENGINES wasm_simd128 FAMILY wasm32 DEFINITION QUORVEL_HAVE_WASM_SIMD128
  HEADER wasm_simd128.h FLAGS ""
  PROBE "v128_t x = wasm_u32x4_splat(1u);
     x = wasm_v128_bitselect(x, wasm_i32x4_shl(x, 3), wasm_u32x4_shr(x, 29));
     return wasm_i32x4_extract_lane(wasm_i8x16_shuffle(x, x, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9,
       8, 15, 14, 13, 12), 0);")
quorvel_sha256_engines(ENGINES scalar portable)
set(quorvel_engine_lines ${QUORVEL_SHA256_ENGINES})
list(TRANSFORM quorvel_engine_lines PREPEND "QUORVEL_SHA256_ENGINE(")
list(TRANSFORM quorvel_engine_lines APPEND ")\n")
list(JOIN quorvel_engine_lines "" quorvel_engine_lines)
file(CONFIGURE OUTPUT ${QUORVEL_GENERATED_INCLUDE}/nostr_crypto/sha256/engine_list.h @ONLY
  CONTENT "// Made by cmake/sha256_engines.cmake: the SHA-256 engines in the order that breaks ties.
@quorvel_engine_lines@")

