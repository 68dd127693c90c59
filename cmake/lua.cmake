# Lua 5.1.5 built as the device's.
#
# The sources come from Debian's source package (scripts/fetch-lua.sh, once
# per build tree).  They are copied under the build tree with a few
# substitutions and compiled with runtime/lua/luaconf.h, the project's own
# configuration, first on the include path:
#   luavm    the runtime VM: no parser, every chunk goes to the project's
#            chunk reader (runtime/lua/chunkread.cpp);
#   luahost  the same VM with the parser, for pixc, so that its constant
#            folding computes what the runtime computes;
#   pixenv   the openers of the tables "table" and "lib".

set(PIX_LUA_DIR ${CMAKE_BINARY_DIR}/lua)
set(PIX_LUA_OWN ${CMAKE_SOURCE_DIR}/runtime/lua)

execute_process(
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/fetch-lua.sh ${PIX_LUA_DIR}/fetch
  OUTPUT_VARIABLE PIX_LUA_SRC OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE pix_lua_rc)
if(NOT pix_lua_rc EQUAL 0)
  message(FATAL_ERROR "Lua 5.1.5 could not be fetched (scripts/fetch-lua.sh failed)")
endif()
set(PIX_LUA_SRC ${PIX_LUA_SRC}/src)

# pix_lua_copy(FLAVOUR FILE [TAIL VAR] [FROM TO]...): copies Lua's FILE to
# PIX_LUA_DIR/FLAVOUR, replacing each FROM by TO and appending the text of
# variable VAR; a FROM that is not found stops the configure, so a changed
# source never goes by unnoticed.  (FROM and TO hold no semicolons.)
function(pix_lua_copy flavour file)
  cmake_parse_arguments(C "" "TAIL" "" ${ARGN})
  file(READ ${PIX_LUA_SRC}/${file} text)
  set(pairs ${C_UNPARSED_ARGUMENTS})
  list(LENGTH pairs n)
  while(n GREATER 1)
    list(POP_FRONT pairs from to)
    string(FIND "${text}" "${from}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "lua.cmake: '${from}' not found in ${file}")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    list(LENGTH pairs n)
  endwhile()
  if(C_TAIL)
    string(APPEND text "${${C_TAIL}}")
  endif()
  set(out ${PIX_LUA_DIR}/${flavour}/${file})
  file(WRITE ${out}.new "${text}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
endfunction()

set(pix_lua_headers
  lapi.h lauxlib.h lcode.h ldebug.h ldo.h lfunc.h lgc.h llex.h llimits.h
  lmem.h lobject.h lopcodes.h lparser.h lstate.h lstring.h ltable.h ltm.h
  lua.h lualib.h lundump.h lvm.h lzio.h)
set(pix_lua_core
  lapi.c ldebug.c lfunc.c lgc.c lmem.c lobject.c lopcodes.c lstring.c
  ltable.c ltm.c lvm.c lzio.c lauxlib.c)

foreach(flavour vm host)
  foreach(f ${pix_lua_headers})
    if(f STREQUAL lmem.h)
      pix_lua_copy(${flavour} ${f} "\"not enough memory\"" "\"ERR\"")
    else()
      pix_lua_copy(${flavour} ${f})
    endif()
  endforeach()
  pix_lua_copy(${flavour} lapi.c "\"no value\"" "\"novl\"")
  foreach(f lobject.c ldebug.c lfunc.c lgc.c lmem.c lopcodes.c
            ltm.c lzio.c lauxlib.c)
    pix_lua_copy(${flavour} ${f})
  endforeach()
  # Keys hash as with the device's 16-bit unsigned int, so that a table's
  # nodes, and the order in which next and pairs walk them, are the
  # device's: a string's hash is kept to 16 bits at every step, and a
  # number's is the 16-bit sum of the two halves of its float.
  pix_lua_copy(${flavour} lstring.c
    "unsigned int h = cast(unsigned int, l)"
    "unsigned int h = cast(unsigned int, l) & 0xffff"
    "h = h ^ ((h<<5)+(h>>2)+cast(unsigned char, str[l1-1]))"
    "h = (h ^ ((h<<5)+(h>>2)+cast(unsigned char, str[l1-1]))) & 0xffff")
  pix_lua_copy(${flavour} ltable.c
    "return hashmod(t, a[0])"
    "return hashmod(t, (a[0] + (a[0] >> 16)) & 0xffff)")
endforeach()

# The runtime VM's run-time tests (runtime/lua/runcheck.h): the places
# where Lua's VM reads a payload without a type test or trusts a frame's
# layout test what the load-time checks prove, so that code they miss
# ends with a Lua error.  Only the runtime VM runs chunks from outside;
# the host compiler's VM runs none.
#   lvm.c FORLOOP    its three registers are numbers;
#   lvm.c RETURN     the frame returned into still has in its function
#                    slot a Lua closure whose code holds its pc;
#   lvm.c SETLIST    a count word within the chunk's ints;
#   lvm.c NEWTABLE   size bytes an int can decode.
set(pix_lvm_runchecks
  "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"runcheck.h\""
  "lua_Number step = nvalue(ra+2)"
  "lua_Number step = (pix_fornumbers(L, ra, pc), nvalue(ra+2))"
  "if (b) L->top = L->ci->top" "if (pix_frameback(L), b) L->top = L->ci->top"
  "c = cast_int(*pc++)" "c = pix_setlistcount(L, pc++)"
  "luaH_new(L, luaO_fb2int(b), luaO_fb2int(c))"
  "luaH_new(L, pix_tablesize(L, pc, b), pix_tablesize(L, pc, c))")
#   ldo.c precall    no open upvalue on the callee's frame, and its
#                    function slot below the stack top.
set(pix_ldo_runchecks
  "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"runcheck.h\""
  "if (!ttisfunction(func)) /* `func' is not a function? */"
  "if (pix_callframe(L, func), !ttisfunction(func))")
pix_lua_copy(vm lvm.c ${pix_lvm_runchecks})
pix_lua_copy(host lvm.c)

# The runtime VM: no lexer to initialise, and every chunk goes to the
# chunk reader, without a look at its first byte.
pix_lua_copy(vm lstate.c "luaX_init(L)" "(void)0")
pix_lua_copy(vm ldo.c
  "int c = luaZ_lookahead(p->z)" "(void)0"
  "((c == LUA_SIGNATURE[0]) ? luaU_undump : luaY_parser)" "luaU_undump"
  ${pix_ldo_runchecks})
pix_lua_copy(host lstate.c)
pix_lua_copy(host ldo.c)
foreach(f lcode.c llex.c lparser.c)
  pix_lua_copy(host ${f})
endforeach()

# The library functions the environment reuses, made reachable from
# outside their files.
set(pix_lua_basetail [=[

/* Added by the build: the base functions the environment's "lib" takes. */
const luaL_Reg *const pix_basefuncs = base_funcs;
const lua_CFunction pix_ipairs = luaB_ipairs, pix_ipairsaux = ipairsaux;
const lua_CFunction pix_pairs = luaB_pairs, pix_next = luaB_next;
]=])
set(pix_lua_tabtail [=[

/* Added by the build: the table functions the environment takes. */
const luaL_Reg *const pix_tabfuncs = tab_funcs;
]=])
pix_lua_copy(vm lbaselib.c TAIL pix_lua_basetail)
pix_lua_copy(vm ltablib.c TAIL pix_lua_tabtail)

# Lua's files are C with Lua's own flags (optimised as Debian's stock
# build is), not the project's warning set.
function(pix_lua_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C>:-O2 -fstack-protector-strong>)
endfunction()

# pix_lua_library(target flavour file...): the core files of one flavour's
# copies plus the given ones of it, with the project's reader and checks.
function(pix_lua_library target flavour)
  list(TRANSFORM pix_lua_core PREPEND ${PIX_LUA_DIR}/${flavour}/ OUTPUT_VARIABLE core)
  list(TRANSFORM ARGN PREPEND ${PIX_LUA_DIR}/${flavour}/ OUTPUT_VARIABLE extra)
  add_library(${target} STATIC ${core} ${extra}
    ${PIX_LUA_OWN}/chunkread.cpp ${PIX_LUA_OWN}/codecheck.cpp ${PIX_LUA_OWN}/nodump.cpp)
  target_include_directories(${target} BEFORE PUBLIC ${PIX_LUA_OWN})
  target_include_directories(${target} SYSTEM PUBLIC ${PIX_LUA_DIR}/${flavour})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC m)
  # The fuzzers run with Lua's internal assertions on (runtime/lua/luaconf.h).
  if(PIX_FUZZ)
    target_compile_definitions(${target} PUBLIC PIX_LUA_ASSERT)
  endif()
  pix_lua_flags(${target})
  pix_warnings(${target})
endfunction()

pix_lua_library(luavm vm lstate.c ldo.c)
pix_lua_library(luahost host lstate.c ldo.c lcode.c llex.c lparser.c)

add_library(pixenv STATIC ${PIX_LUA_OWN}/envlib.cpp
  ${PIX_LUA_DIR}/vm/lbaselib.c ${PIX_LUA_DIR}/vm/ltablib.c)
target_link_libraries(pixenv PUBLIC luavm)
pix_lua_flags(pixenv)
pix_warnings(pixenv)
