# dispatch.cmake: the build's threaded-dispatch rewrite of one lvm.c, for
# the tests:  cmake -DPIX_LUA_SRC=DIR -DOUT=FILE -P dispatch.cmake, where
# DIR holds lvm.c and lopcodes.h.
cmake_policy(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/luaedit.cmake)
file(READ ${PIX_LUA_SRC}/lvm.c text)
pix_lua_dispatch(text)
file(WRITE ${OUT} "${text}")
