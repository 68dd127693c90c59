# Helpers shared by every folder's CMakeLists.

# pix_warnings(target): the project's warning set on a target of our own.
function(pix_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${PIX_WARNINGS}>)
endfunction()

# pix_gtest(name SOURCES... LIBS...): a GoogleTest binary registered with ctest.
function(pix_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  pix_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Two properties, one variable each: gtest_discover_tests splits a
  # semicolon-separated ENVIRONMENT list into separate arguments.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PIX_BIN=${CMAKE_BINARY_DIR}/bin"
               ENVIRONMENT_MODIFICATION "PIX_SRC=set:${CMAKE_SOURCE_DIR}")
endfunction()

# pix_targets_exist(result note target...): result is TRUE when every target
# is defined, else FALSE; the first one missing is shown as
# "<note>: target <name> is missing" unless note is empty.
function(pix_targets_exist result note)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      if(NOT note STREQUAL "")
        message(STATUS "${note}: target ${t} is missing")
      endif()
      set(${result} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} TRUE PARENT_SCOPE)
endfunction()

# pix_defer_when(TARGETS target... CALL fn [NOTE note]): calls fn once every
# folder has been read, and only if all the targets exist by then, so a
# folder can use targets made in folders read after it and a missing one
# never breaks the configure of the rest. Deferred calls run in the order
# they were made, in the top directory's scope.
function(pix_defer_when)
  cmake_parse_arguments(D "" "CALL;NOTE" "TARGETS" ${ARGN})
  # A deferred call's arguments are read only when it runs, after this
  # function's variables are gone: write their values into the call.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL pix_call_when [[${D_CALL}]] [[${D_NOTE}]] ${D_TARGETS})")
endfunction()

function(pix_call_when fn note)
  pix_targets_exist(ready "${note}" ${ARGN})
  if(ready)
    cmake_language(CALL ${fn})
  endif()
endfunction()
