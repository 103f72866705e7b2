# cmake -DBIN=... -DSHELL_NAME=bash|zsh|fish -DOUT=... -DHOME_DIR=... -P completion.cmake
# Writes the completion script that BIN's own `completion` command prints.
# HOME is set because every command with a body looks for its configuration
# file there, and a build may run without one.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=${HOME_DIR} ${BIN} completion ${SHELL_NAME}
  OUTPUT_FILE ${OUT}.tmp
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "${BIN} completion ${SHELL_NAME} failed: ${status}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
