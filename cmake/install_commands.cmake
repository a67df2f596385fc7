# Install rules for the commands and their manual pages. The commands are defined in
# subdirectories that may be added after this file is read, so the rules are made once the whole
# top-level directory has been processed; a command or page that does not exist is skipped.
include(GNUInstallDirs)

set(QUORVEL_COMMANDS quorvel-mine quorvel-key quorvel-verify quorvel-msg quorvel-post)

function(quorvel_install_commands)
  foreach(command IN LISTS QUORVEL_COMMANDS)
    if(TARGET ${command})
      install(TARGETS ${command} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    set(page ${PROJECT_SOURCE_DIR}/man/${command}.1)
    if(EXISTS ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
endfunction()

cmake_language(DEFER CALL quorvel_install_commands)
