# luatrain.cmake: the training run behind the runtime VM's profile.
#
# Included by runtime/CMakeLists.txt when PIX_LUA_PGO is on. PIXVM is built
# a second time over the instrumented copies of the Lua core and of the
# environment (luavm_train, pixenv_train, cmake/lua.cmake), its device
# library compiled again over them (devlib_train), and put beside copies of
# pixdev and the launcher in lua/train/bin, where pixdev finds it. The
# training then runs, as a user runs them, programs that run on the
# device and that the benchmark does not hold:
#   examples/*.lua  each with its key script;
#   the game        the launcher installs and plays it (bench/train/game.keys);
#   bench/train/*.lua  programs written for the training.
# bench/engine, whose programs measure the VM, is left out, so that the
# figures are not of programs the build was tuned on.

set(train ${PIX_LUA_DIR}/train)

# sourcesof(VAR TARGET): the sources of TARGET, as full paths.
function(sourcesof var target)
  get_target_property(src ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  list(TRANSFORM src PREPEND ${dir}/)
  set(${var} ${src} PARENT_SCOPE)
endfunction()

sourcesof(devsrc devlib)
add_library(devlib_train STATIC ${devsrc})
target_include_directories(devlib_train PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(devlib_train PUBLIC platform luavm_train keymatrix)
pix_warnings(devlib_train)

sourcesof(vmsrc pixvmmain)
add_executable(PIXVM_train ${CMAKE_SOURCE_DIR}/runtime/main.cpp ${vmsrc})
target_link_libraries(PIXVM_train PRIVATE devlib_train pixenv_train luavm_train handover
  keymatrix pixhost platform)
target_link_options(PIXVM_train PRIVATE -fprofile-generate)
set_target_properties(PIXVM_train PROPERTIES OUTPUT_NAME PIXVM
  RUNTIME_OUTPUT_DIRECTORY ${train}/bin)
pix_warnings(PIXVM_train)

file(GLOB trainprogs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/train/*.lua
  ${CMAKE_SOURCE_DIR}/examples/*.lua)
add_custom_command(OUTPUT ${train}/profile.h
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pixdev> $<TARGET_FILE:launcher> ${train}/bin/
  COMMAND ${CMAKE_COMMAND} -DBIN=${train}/bin -DCOUNTS=${train}/counts
    -DHEADER=${train}/profile.h -DSRC=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/luaprofile.cmake
  DEPENDS PIXVM_train pixdev launcher ${trainprogs} ${CMAKE_SOURCE_DIR}/bench/train/game.keys
    ${CMAKE_SOURCE_DIR}/cmake/luaprofile.cmake
  COMMENT "Training the Lua core on the examples, the game and bench/train")
add_custom_target(luaprofile DEPENDS ${train}/profile.h)
