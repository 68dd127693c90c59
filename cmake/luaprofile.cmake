# luaprofile.cmake: runs the training of the Lua core afresh.
#   cmake -DBIN=dir -DCOUNTS=dir -DHEADER=file -DSRC=dir -P luaprofile.cmake
# BIN holds pixdev, the launcher and the instrumented PIXVM. Counts left in
# COUNTS by an earlier run are removed first, since a run adds to the
# counts it finds; each program then runs headless on a fresh image of its
# own and must end with status 0, and HEADER is rewritten, which makes the
# objects compiled with the counts compile again.
file(GLOB old ${COUNTS}/*.gcda)
if(old)
  file(REMOVE ${old})
endif()

# run(NAME ARGS...): pixdev run --headless ARGS on a fresh image.
function(run name)
  set(image ${BIN}/${name}.img)
  file(REMOVE ${image} ${image}.before)
  execute_process(COMMAND ${BIN}/pixdev run --headless --image ${image} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "luaprofile: the training run of ${name} failed (${rc}): ${err}")
  endif()
endfunction()

file(GLOB examples ${SRC}/examples/*.lua)
foreach(src ${examples})
  get_filename_component(name ${src} NAME_WE)
  run(${name} --keys ${SRC}/examples/${name}.keys ${src})
endforeach()
run(game --keys ${SRC}/bench/train/game.keys launcher)
file(GLOB progs ${SRC}/bench/train/*.lua)
foreach(src ${progs})
  get_filename_component(name ${src} NAME_WE)
  run(${name} ${src})
endforeach()

file(GLOB counts ${COUNTS}/*.gcda)
if(NOT counts)
  message(FATAL_ERROR "luaprofile: the training run left no counts in ${COUNTS}")
endif()
file(WRITE ${HEADER} "/* The Lua core's counts are fresh: see cmake/luatrain.cmake. */\n")
