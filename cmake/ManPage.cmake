# SPDX-License-Identifier: MIT
# The program's man page, made from its --help and --version by help2man, so that it never
# tells other options than the program has. Without help2man the build goes on without it.
find_program(HELP2MAN_EXECUTABLE help2man)
if(HELP2MAN_EXECUTABLE)
  set(manPage ${PROJECT_BINARY_DIR}/man/crossweave.1.gz)
  add_custom_command(OUTPUT ${manPage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${HELP2MAN_EXECUTABLE} --no-info --section=1
            "--name=make a straight-line graph drawing planar"
            --output=${PROJECT_BINARY_DIR}/man/crossweave.1 $<TARGET_FILE:crossweave-app>
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/crossweave.1
    DEPENDS crossweave-app crossweave
    COMMENT "Writing the man page crossweave(1)")
  add_custom_target(crossweave-man ALL DEPENDS ${manPage})
  install(FILES ${manPage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
else()
  message(STATUS "help2man not found: no man page for crossweave (Debian: help2man)")
endif()
