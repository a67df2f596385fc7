# Hardened code generation and linking for every target, as Debian's hardening=+all builds. Set
# at directory scope, so none of it reaches the installed package's interface. Without -z now the
# loader's lazy binding spills vector registers (key text included) onto the caller's stack.
if(NOT QUORVEL_HARDENING)
  return()
endif()

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# A flag is used only where both compilers take it: a compiler or target without it goes without.
function(quorvel_harden_compile flag)
  string(MAKE_C_IDENTIFIER "QUORVEL_C_HAS${flag}" c_result)
  string(MAKE_C_IDENTIFIER "QUORVEL_CXX_HAS${flag}" cxx_result)
  check_c_compiler_flag(${flag} ${c_result})
  check_cxx_compiler_flag(${flag} ${cxx_result})
  if(${c_result} AND ${cxx_result})
    add_compile_options(${flag})
  endif()
endfunction()
quorvel_harden_compile(-fstack-protector-strong)
quorvel_harden_compile(-fstack-clash-protection)
quorvel_harden_compile(-fcf-protection)

# glibc's checked variants need optimization. Sanitizers check every access themselves, and
# FORTIFY's replacements of the string functions make their reports less precise, so sanitized
# and fuzz builds go without. A level given in the flags already is left as it is.
set(quorvel_user_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
foreach(config IN ITEMS RELEASE RELWITHDEBINFO MINSIZEREL)
  string(APPEND quorvel_user_flags " ${CMAKE_C_FLAGS_${config}} ${CMAKE_CXX_FLAGS_${config}}")
endforeach()
if(NOT QUORVEL_SANITIZE AND NOT QUORVEL_FUZZ AND NOT quorvel_user_flags MATCHES "_FORTIFY_SOURCE")
  # -U first: a compiler that predefines another level would otherwise warn of a redefinition.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# Without this check CMake adds no -pie to executables, whatever the property says.
check_pie_supported(OUTPUT_VARIABLE quorvel_pie_output LANGUAGES C CXX)
if(NOT CMAKE_C_LINK_PIE_SUPPORTED OR NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(WARNING "QUORVEL_HARDENING: the linker makes no position-independent executables")
endif()

# add_link_options reaches executables and shared and module libraries, not archives.
foreach(flag IN ITEMS -z,relro -z,now -z,noexecstack)
  string(MAKE_C_IDENTIFIER "QUORVEL_LINKER_HAS${flag}" result)
  check_linker_flag(CXX "LINKER:${flag}" ${result})
  if(${result})
    add_link_options("LINKER:${flag}")
  endif()
endforeach()
