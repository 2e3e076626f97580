# The layers point one way: entry points (app, tools) -> ui -> workflow ->
# chip -> hardware -> data (firmware, config, settings); sim implements the
# back-end interfaces of hardware and nothing above them.
#
# Each folder is its own library and sees only its own headers and those of
# what it links: its include directory holds a single link to the folder, so
# `#include "workflow/updater.h"` from hardware/ finds no such file and the
# build fails there.
function(terval_layer target folder)
  set(dir ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${dir})
  if(NOT IS_SYMLINK ${dir}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
