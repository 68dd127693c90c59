# Lua 5.1.5 built as the device's.
#
# The sources come from Debian's source package (scripts/fetch-lua.sh, once
# per build tree).  They are copied under the build tree with a few
# substitutions and compiled with runtime/lua/luaconf.h, the project's own
# configuration, first on the include path:
#   luavm    the runtime VM: no parser (runtime/lua/loadonly.c stands in
#            at link time), every chunk goes to the project's chunk reader
#            (runtime/lua/chunkread.cpp), and the API's additions in
#            runtime/lua/numargs.c and runtime/lua/gccounts.c;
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

include(${CMAKE_CURRENT_LIST_DIR}/luaedit.cmake)

# pix_lua_copy(FLAVOUR FILE [DISPATCH] [TAIL VAR] [COUNT FROM TO]...):
# copies Lua's FILE to PIX_LUA_DIR/FLAVOUR, replacing each FROM, found
# exactly COUNT times, by TO (pix_lua_sub), then (with DISPATCH, for lvm.c)
# rewriting it for threaded dispatch, and appending the text of variable
# VAR.  (FROM and TO hold no semicolons.)
function(pix_lua_copy flavour file)
  cmake_parse_arguments(C "DISPATCH" "TAIL" "" ${ARGN})
  file(READ ${PIX_LUA_SRC}/${file} text)
  set(subs ${C_UNPARSED_ARGUMENTS})
  list(LENGTH subs n)
  while(n GREATER 0)
    if(n LESS 3)
      message(FATAL_ERROR "lua.cmake: a substitution of ${file} is not COUNT FROM TO: ${subs}")
    endif()
    list(POP_FRONT subs count from to)
    pix_lua_sub(text ${file} "${count}" "${from}" "${to}")
    list(LENGTH subs n)
  endwhile()
  if(C_DISPATCH)
    pix_lua_dispatch(text)
  endif()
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
      pix_lua_copy(${flavour} ${f} 1 "\"not enough memory\"" "\"ERR\"")
    else()
      pix_lua_copy(${flavour} ${f})
    endif()
  endforeach()
  pix_lua_copy(${flavour} lapi.c 1 "\"no value\"" "\"novl\"")
  # The collector sweeps the string table's buckets in a loop
  # (runtime/lua/gcstep.h), at the same pace.
  pix_lua_copy(${flavour} lgc.c
    1 "void luaC_step (lua_State *L) {" "#include \"gcstep.h\"\n\nvoid luaC_step (lua_State *L) {"
    1 "lim -= singlestep(L)" "lim -= pix_gcstep(L, lim)")
  foreach(f lobject.c ldebug.c lfunc.c lmem.c lopcodes.c
            ltm.c lzio.c lauxlib.c)
    pix_lua_copy(${flavour} ${f})
  endforeach()
  # Keys hash as with the device's 16-bit unsigned int, so that a table's
  # nodes, and the order in which next and pairs walk them, are the
  # device's: a string's hash is kept to 16 bits at every step, and a
  # number's is the 16-bit sum of the two halves of its float. A number
  # key is found in one path, its node without a division
  # (runtime/lua/numkey.h).
  pix_lua_copy(${flavour} lstring.c
    1 "unsigned int h = cast(unsigned int, l)"
    "unsigned int h = cast(unsigned int, l) & 0xffff"
    1 "h = h ^ ((h<<5)+(h>>2)+cast(unsigned char, str[l1-1]))"
    "h = (h ^ ((h<<5)+(h>>2)+cast(unsigned char, str[l1-1]))) & 0xffff")
  pix_lua_copy(${flavour} ltable.c
    1 "#include \"ltable.h\"" "#include \"ltable.h\"\n#include \"numkey.h\""
    1 "return hashmod(t, a[0])"
    "return gnode(t, pix_hashmod16(t, (a[0] + (a[0] >> 16)) & 0xffff))"
    1 "case LUA_TNUMBER: {\n      int k"
    "case LUA_TNUMBER:\n      pix_numcase(t, key)\n    {  /* Lua's own path, not taken */\n      int k")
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
  1 "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"runcheck.h\""
  1 "lua_Number step = nvalue(ra+2)"
  "lua_Number step = (pix_fornumbers(L, ra, pc), nvalue(ra+2))"
  1 "if (b) L->top = L->ci->top" "if (pix_frameback(L), b) L->top = L->ci->top"
  1 "c = cast_int(*pc++)" "c = pix_setlistcount(L, pc++)"
  1 "luaH_new(L, luaO_fb2int(b), luaO_fb2int(c))"
  "luaH_new(L, pix_tablesize(L, pc, b), pix_tablesize(L, pc, c))")
#   ldo.c precall    no open upvalue on the callee's frame, and its
#                    function slot below the stack top.
set(pix_ldo_runchecks
  1 "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"runcheck.h\""
  1 "if (!ttisfunction(func)) /* `func' is not a function? */"
  "if (pix_callframe(L, func), !ttisfunction(func))")
# Both VMs compare two numbers in line, and without Protect's saves, which
# only a call out needs (runtime/lua/ordertest.h).
set(pix_lvm_ordertests
  1 "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"ordertest.h\""
  1 "if (equalobj(L, rb, rc) == GETARG_A(i))"
  "if (pix_equalobj(L, rb, rc) == GETARG_A(i))"
  1 "if (luaV_lessthan(L, RKB(i), RKC(i)) == GETARG_A(i))"
  "if (pix_lessthan(L, RKB(i), RKC(i)) == GETARG_A(i))"
  1 "if (lessequal(L, RKB(i), RKC(i)) == GETARG_A(i))"
  "if (pix_lessequal(L, RKB(i), RKC(i)) == GETARG_A(i))"
  1 "Protect(\n          if (pix_equalobj(L, rb, rc)"
  "pix_numprotect(rb, rc,\n          if (pix_equalobj(L, rb, rc)"
  1 "Protect(\n          if (pix_lessthan(L, RKB(i), RKC(i))"
  "pix_numprotect(RKB(i), RKC(i),\n          if (pix_lessthan(L, RKB(i), RKC(i))"
  1 "Protect(\n          if (pix_lessequal(L, RKB(i), RKC(i))"
  "pix_numprotect(RKB(i), RKC(i),\n          if (pix_lessequal(L, RKB(i), RKC(i))")
# The runtime VM makes the common calls in line, closes upvalues only
# when one is open in the frame (runtime/lua/ccall.h) and finds a global
# that is there in line (runtime/lua/globalget.h).
set(pix_lvm_ccalls
  1 "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"ccall.h\""
  1 "switch (luaD_precall(L, ra, nresults))" "switch (pix_precall(L, ra, nresults))"
  1 "switch (luaD_precall(L, ra, LUA_MULTRET))" "switch (pix_precall(L, ra, LUA_MULTRET))"
  1 "Protect(luaD_call(L, cb, GETARG_C(i)))" "Protect(pix_call(L, cb, GETARG_C(i)))"
  1 "b = luaD_poscall(L, ra)" "b = pix_poscall(L, ra)"
  1 "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"globalget.h\""
  1 "Protect(luaV_gettable(L, &g, rb, ra))" "pix_getglobal(L, &g, rb, ra)"
  1 "if (L->openupval) luaF_close(L, ci->base)" "pix_closeabove(L, ci->base)"
  1 "if (L->openupval) luaF_close(L, base)" "pix_closeabove(L, base)")
# The runtime VM reads and writes a table's array slots and string fields,
# globals written among them, in line (runtime/lua/tableget.h).
set(pix_lvm_tables
  1 "#include \"lvm.h\"" "#include \"lvm.h\"\n#include \"tableget.h\""
  1 "Protect(luaV_gettable(L, RB(i), RKC(i), ra))" "pix_gettable(L, RB(i), RKC(i), ra)"
  1 "Protect(luaV_gettable(L, rb, RKC(i), ra))" "pix_gettable(L, rb, RKC(i), ra)"
  1 "Protect(luaV_settable(L, ra, RKB(i), RKC(i)))" "pix_settable(L, ra, RKB(i), RKC(i))"
  1 "Protect(luaV_settable(L, &g, KBx(i), ra))" "pix_settable(L, &g, KBx(i), ra)")
# A number's text is interned with the length its writer returns, not
# measured again.
set(pix_lvm_numtext
  1 "lua_number2str(s, n)" "(void)0"
  1 "luaS_new(L, s)" "luaS_newlstr(L, s, cast(size_t, lua_number2str(s, n)))")
pix_lua_copy(vm lvm.c DISPATCH ${pix_lvm_ordertests} ${pix_lvm_runchecks} ${pix_lvm_ccalls}
  ${pix_lvm_tables} ${pix_lvm_numtext})
pix_lua_copy(host lvm.c DISPATCH ${pix_lvm_ordertests})

# The runtime VM has no lexer or parser: runtime/lua/loadonly.c stands in
# for them at link time, and hands every chunk to the chunk reader.
pix_lua_copy(vm lstate.c)
pix_lua_copy(vm ldo.c ${pix_ldo_runchecks})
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

# Lua's files are C with Lua's own flags, not the project's warning set:
# -O2, as Debian's stock build, and the counts of a training run
# (PIX_LUA_PGO, below), which measured pays more than -O3 or link-time
# optimisation alone.  With the counts, the runtime VM's files are also
# compiled with -O3 (instrumented and optimised alike, so that the counts
# fit) and optimised across each other when a program is linked over
# them.
set(PIX_LUA_OPT "-O2" CACHE STRING "Optimisation flags of Lua's C files")
function(pix_lua_flags target)
  separate_arguments(opt UNIX_COMMAND "${PIX_LUA_OPT}")
  if(NOT EMSCRIPTEN)  # WebAssembly's stack is out of the program's reach
    list(APPEND opt -fstack-protector-strong)
  endif()
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C>:${opt}>)
endfunction()

set(pix_lua_vmown ${PIX_LUA_OWN}/numargs.c ${PIX_LUA_OWN}/loadonly.c ${PIX_LUA_OWN}/gccounts.c)

# pix_lua_library(target flavour file...): the core files of one flavour's
# copies plus the given ones of it, with the project's reader and checks.
function(pix_lua_library target flavour)
  list(TRANSFORM pix_lua_core PREPEND ${PIX_LUA_DIR}/${flavour}/ OUTPUT_VARIABLE core)
  list(TRANSFORM ARGN PREPEND ${PIX_LUA_DIR}/${flavour}/ OUTPUT_VARIABLE extra)
  add_library(${target} STATIC ${core} ${extra}
    ${PIX_LUA_OWN}/chunkread.cpp ${PIX_LUA_OWN}/codecheck.cpp ${PIX_LUA_OWN}/nodump.cpp)
  # The runtime VM's own C files, compiled as Lua's core files are.
  if(flavour STREQUAL vm)
    target_sources(${target} PRIVATE ${pix_lua_vmown})
  endif()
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

# pix_lua_env(target vmtarget): the environment's library over that VM.
function(pix_lua_env target vm)
  add_library(${target} STATIC ${PIX_LUA_OWN}/envlib.cpp
    ${PIX_LUA_DIR}/vm/lbaselib.c ${PIX_LUA_DIR}/vm/ltablib.c)
  target_link_libraries(${target} PUBLIC ${vm})
  pix_lua_flags(${target})
  pix_warnings(${target})
endfunction()

pix_lua_library(luavm vm lstate.c ldo.c)
pix_lua_library(luahost host lstate.c ldo.c lcode.c llex.c lparser.c)
pix_lua_env(pixenv luavm)

# Profile-guided optimisation of the runtime VM and its environment (GCC,
# not in sanitizer or fuzzer builds).  The same copies of Lua's files are
# first built instrumented (luavm_train, pixenv_train) into a PIXVM of
# their own, which runs the training corpus (cmake/luatrain.cmake); then
# luavm and pixenv compile them with the counts this leaves.  Each file is compiled under one dump name
# in both, so that the counts of its static functions are found, in the
# folder lua/train/counts.  The training is deterministic, so a clean build
# always gets the same counts.  Code the training never reaches keeps its
# -O2 form (-fprofile-partial-training).
set(pix_lua_pgo_default OFF)
if(CMAKE_C_COMPILER_ID STREQUAL "GNU" AND NOT PIX_SANITIZE AND NOT PIX_FUZZ)
  set(pix_lua_pgo_default ON)
endif()
option(PIX_LUA_PGO "Optimise the runtime VM with the counts of a training run (GCC)"
  ${pix_lua_pgo_default})
if(PIX_LUA_PGO)
  set(train ${PIX_LUA_DIR}/train)
  pix_lua_library(luavm_train vm lstate.c ldo.c)
  pix_lua_env(pixenv_train luavm_train)
  foreach(t luavm_train pixenv_train)
    target_compile_options(${t} PRIVATE
      $<$<COMPILE_LANGUAGE:C>:-O3 -fprofile-generate -fprofile-update=single>)
  endforeach()
  foreach(f ${pix_lua_core} lstate.c ldo.c lbaselib.c ltablib.c)
    set_source_files_properties(${PIX_LUA_DIR}/vm/${f} PROPERTIES
      COMPILE_OPTIONS "-dumpdir;${train}/counts/;-dumpbase;${f}")
  endforeach()
  foreach(own ${pix_lua_vmown})
    get_filename_component(f ${own} NAME)
    set_source_files_properties(${own} PROPERTIES
      COMPILE_OPTIONS "-dumpdir;${train}/counts/;-dumpbase;${f}")
  endforeach()
  # Each instruction body keeps its own jump to the next one (GCC would
  # merge them into one shared jump): fewer instructions, and a jump per
  # body for the branch predictor.
  set_property(SOURCE ${PIX_LUA_DIR}/vm/lvm.c APPEND PROPERTY COMPILE_OPTIONS -fno-crossjumping)

  # The training (luaprofile, which writes ${train}/profile.h): PIXVM
  # built over the instrumented copies and run by pixdev on a corpus apart
  # from the benchmark, set up by cmake/luatrain.cmake once the device
  # library and the programs are defined.
  # Every program linked over them (PIXVM, engine_bench, the tests) has
  # Lua's files optimised as one at its link, which compiles them again,
  # without the warning their compile leaves out.  The objects keep their
  # plain code too, for a link without the linker's plugin.
  target_link_options(luavm INTERFACE -flto=auto -Wno-stringop-overflow)
  foreach(t luavm pixenv)
    add_dependencies(${t} luaprofile)
    target_compile_options(${t} PRIVATE
      $<$<COMPILE_LANGUAGE:C>:-flto=auto -ffat-lto-objects -O3 -include ${train}/profile.h
        -fprofile-use -fprofile-partial-training -Wno-missing-profile -Wno-stringop-overflow>)
  endforeach()
endif()
