# version.cmake: writes OUT, the header that defines PIX_VERSION_ID: VERSION,
# followed in a git work tree by `git describe --always --dirty` in
# brackets. The repository has no tags, so describe names a bare commit; it
# is given a "g" as describe gives one after a tag, so both read alike. The
# file is rewritten only when its text changes.
#   cmake -DSOURCE=DIR -DVERSION=X.Y.Z -DOUT=FILE -P version.cmake
set(id "${VERSION}")
find_program(GIT git)
if(GIT)
  # Only the project's own work tree: a source tree unpacked inside some
  # other repository takes none of that one's commits.
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE rc ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE}" src)
  endif()
  if(rc EQUAL 0 AND top STREQUAL src)
    execute_process(COMMAND ${GIT} -C ${SOURCE} describe --always --dirty
                    OUTPUT_VARIABLE described RESULT_VARIABLE rc ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0 AND described MATCHES "^[0-9a-f]+(-dirty)?$")
      set(described "g${described}")
    endif()
    if(rc EQUAL 0 AND described MATCHES "^[A-Za-z0-9._+-]+$")
      set(id "${VERSION} (${described})")
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT "${OUT}"
     CONTENT "// Written by cmake/version.cmake at each build.\n#define PIX_VERSION_ID \"${id}\"\n")
