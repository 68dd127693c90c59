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
  # semicolon-separated ENVIRONMENT list into separate arguments. Cases of
  # parameterised tests go by their names, without a dump of the
  # parameter's bytes.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "PIX_BIN=${CMAKE_BINARY_DIR}/bin"
               ENVIRONMENT_MODIFICATION "PIX_SRC=set:${CMAKE_SOURCE_DIR}")
endfunction()

# pix_quickstart(target [WHOLE]): the C++ runtime linked into the program,
# so that starting it maps and relocates no libstdc++ (a headless run starts
# pixdev and the device programs; test suites start thousands of runs).
# WHOLE links the C library in too, for a program that loads nothing at run
# time (the device programs): no shared object is mapped at all, which
# halves the cost of an exec. Not in sanitizer builds, whose runtimes expect
# the shared ones.
function(pix_quickstart target)
  if(NOT PIX_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    if(ARGV1 STREQUAL "WHOLE")
      target_link_options(${target} PRIVATE -static)
    else()
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
endfunction()
