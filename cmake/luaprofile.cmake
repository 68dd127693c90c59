# luaprofile.cmake: runs the training program of the Lua core afresh.
#   cmake -DTRAIN=exe -DCOUNTS=dir -DHEADER=file -P luaprofile.cmake
# Counts left in COUNTS by an earlier run are removed first, since a run
# adds to the counts it finds; then HEADER is rewritten, which makes the
# objects compiled with the counts compile again.
file(GLOB old ${COUNTS}/*.gcda)
if(old)
  file(REMOVE ${old})
endif()
execute_process(COMMAND ${TRAIN} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "luaprofile: the training run failed (${rc})")
endif()
file(GLOB counts ${COUNTS}/*.gcda)
if(NOT counts)
  message(FATAL_ERROR "luaprofile: the training run left no counts in ${COUNTS}")
endif()
file(WRITE ${HEADER} "/* The Lua core's counts are fresh: see cmake/lua.cmake. */\n")
