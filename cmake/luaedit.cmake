# luaedit.cmake: the edits the build makes to Lua's fetched sources, each
# a counted substitution (cmake/lua.cmake applies them; tests run them on
# altered copies).

# pix_lua_sub(VAR FILE COUNT FROM TO): replaces FROM by TO in the text in
# VAR, the text of Lua's FILE, which must hold FROM exactly COUNT times; any
# other count stops the configure, naming FROM and the count found, so a
# changed source never goes by unnoticed.
# pix_lua_count(VAR TEXT WHAT): the number of times TEXT holds WHAT, in VAR.
function(pix_lua_count var text what)
  string(LENGTH "${text}" n)
  string(LENGTH "${what}" k)
  string(REPLACE "${what}" "" rest "${text}")
  string(LENGTH "${rest}" m)
  math(EXPR found "(${n} - ${m}) / ${k}")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

function(pix_lua_sub var file count from to)
  if(NOT count MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "lua.cmake: '${count}' before '${from}' is no count "
      "(each substitution is COUNT FROM TO)")
  endif()
  pix_lua_count(found "${${var}}" "${from}")
  if(NOT found EQUAL count)
    message(FATAL_ERROR "lua.cmake: '${from}' is in ${file} ${found} times, not ${count}")
  endif()
  string(REPLACE "${from}" "${to}" text "${${var}}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# pix_lua_dispatch(VAR): rewrites the text of lvm.c in VAR for threaded
# dispatch.  The interpreter's loop stays as it is, switch and all, and
# remains the way in: at a frame's start, with a line or count hook set, and
# for an opcode that has no case.  Where the compiler has labels as values,
# each case also gets a label, and an instruction body that ends by going on
# to the next instruction (a `continue` at the indentation of a case body,
# or of the cases of a switch directly inside one) fetches that instruction
# itself and jumps to its body through a table of the labels; each body
# finds its register A itself, so that one that names none skips it.  Without
# labels as values the macros fall back to `continue`.  A `continue` deeper
# in, which could belong to a loop inside a body, would be left alone; Lua's
# lvm.c has none, so every `continue` of the bodies must be threaded, and
# another count (a copy indented otherwise) stops the configure.
#
# The jump goes through one of two tables: with no line or count hook, the
# table of the bodies; with one, a table whose every entry puts the
# instruction back and goes to the loop's head, which runs the hook as
# Lua's loop does.  A frame's way in (a call, a return into a Lua
# function) jumps to its next instruction's body in the same way when no
# such hook is set, rather than through the loop's shared switch.  Only C code sets a hook (lua_sethook), and the VM
# reloads its base after every call out that can run C code (a call, a
# metamethod, a finalizer, a hook): the table is chosen again there, and at
# a frame's start, so each instruction sees the hook mask Lua's loop would.
# A hook may also come from outside the running code, set by a signal's
# handler (a stop request, a debugger's pause): every backward jump looks
# at the mask too, so that a loop that makes no call still sees it within
# one turn.
function(pix_lua_dispatch var)
  set(text "${${var}}")
  pix_lua_sub(text lvm.c 5 "base = L->base;" "base = L->base; pix_vmhooks;")
  pix_lua_sub(text lvm.c 1 "{(pc) += (i); luai_threadyield(L);}"
    "{ int pix_j = (i); (pc) += pix_j; luai_threadyield(L); pix_vmback(pix_j); }")
  set(head "void luaV_execute (lua_State *L, int nexeccalls) {")
  pix_lua_sub(text lvm.c 1 "${head}" "${head}\n  pix_vmtable")
  string(FIND "${text}" "${head}" at)
  string(SUBSTRING "${text}" 0 ${at} before)
  string(SUBSTRING "${text}" ${at} -1 body)
  # The opcodes in the order of their enum in lopcodes.h.
  file(READ ${PIX_LUA_SRC}/lopcodes.h ops)
  string(FIND "${ops}" "typedef enum {" from)
  string(FIND "${ops}" "} OpCode;" to)
  set(nops 0)
  if(from GREATER -1 AND to GREATER from)
    math(EXPR len "${to} - ${from}")
    string(SUBSTRING "${ops}" ${from} ${len} ops)
    # Each opcode starts its line; the comments after them name none.
    string(REGEX MATCHALL "\nOP_[A-Z_]+" ops "${ops}")
    string(REPLACE "\n" "" ops "${ops}")
    list(LENGTH ops nops)
  endif()
  if(nops LESS 30)
    message(FATAL_ERROR "lua.cmake: the opcodes' enum was not found in lopcodes.h")
  endif()
  # Every opcode has one case; the field values past the last opcode go to
  # the loop's head, as the switch's default would.
  set(table "")
  set(hooktable "")
  foreach(n RANGE 0 63)
    string(APPEND hooktable "&&pix_refetch, ")
  endforeach()
  foreach(op ${ops})
    pix_lua_sub(body lvm.c 1 "case ${op}:" "case ${op}: pix_vmlabel(pix_${op}) pix_vmra")
    string(APPEND table "&&pix_${op}, ")
  endforeach()
  foreach(n RANGE ${nops} 63)
    string(APPEND table "&&pix_noop, ")
  endforeach()
  # The instruction is declared before the loop, so that the way in can
  # fetch and dispatch a frame's first one itself.
  pix_lua_sub(body lvm.c 1 "const Instruction i = *pc++;" "i = *pc++;")
  pix_lua_sub(body lvm.c 1 "  const Instruction *pc;\n" "  const Instruction *pc;\n  Instruction i;\n")
  pix_lua_sub(body lvm.c 1 "  k = cl->p->k;\n" "  k = cl->p->k;\n  pix_vmenter\n")
  pix_lua_sub(body lvm.c 1 "switch (GET_OPCODE(i)) {"
    "switch (GET_OPCODE(i)) {\n      default: pix_vmlabel(pix_noop) continue;\n      pix_vmrefetch")
  # The bodies' ways on to the next instruction, at any indentation, against
  # those the rewrite threads.
  string(REGEX REPLACE "\n[ \t]*continue;" "@pix_continue@" marked "${body}")
  pix_lua_count(nall "${marked}" "@pix_continue@")
  string(REGEX REPLACE "\n(        |            )continue;" "\n\\1pix_vmnext;" body "${body}")
  pix_lua_count(nthreaded "${body}" "pix_vmnext;")
  if(NOT nthreaded EQUAL nall OR nall EQUAL 0)
    message(FATAL_ERROR "lua.cmake: the threaded dispatch found ${nthreaded} of the ${nall} "
      "bodies' 'continue;' of luaV_execute in lvm.c at the indentation it threads (8 or 12 "
      "spaces)")
  endif()
  set(${var} "${before}/*
** Added by the build: threaded dispatch (see cmake/luaedit.cmake).  The
** table follows the opcodes' enum, and every opcode field value has an
** entry: those past the last opcode go to the loop's head, as the switch
** would.
*/
#if defined(__GNUC__) && !defined(PIX_VM_SWITCH)
#define pix_vmlabel(l)	l:
#define pix_vmtable	static const void *const pix_ops[64] = { ${table}}; \\
	static const void *const pix_hookops[64] = { ${hooktable}}; \\
	const void *const *pix_disp = pix_ops; \\
	typedef char pix_opcount[NUM_OPCODES == ${nops} && MASK1(SIZE_OP,0) == 63 ? 1 : -1];
#define pix_vmhooks	(pix_disp = (L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT)) ? \\
	pix_hookops : pix_ops)
#define pix_vmback(j)	if (__builtin_expect((j) < 0 && (*(volatile lu_byte *)&L->hookmask & \\
	(LUA_MASKLINE | LUA_MASKCOUNT)), 0)) pix_disp = pix_hookops
#define pix_vmrefetch	pix_refetch: pc--; continue;
#define pix_vmra	ra = RA(i);
#define pix_vmnext	{ i = *pc++; goto *pix_disp[GET_OPCODE(i)]; }
#define pix_vmenter	if (pix_disp == pix_ops) pix_vmnext
#else
#define pix_vmlabel(l)
#define pix_vmtable
#define pix_vmhooks	((void)0)
#define pix_vmback(j)	((void)0)
#define pix_vmrefetch
#define pix_vmra
#define pix_vmnext	continue
#define pix_vmenter
#endif

${body}" PARENT_SCOPE)
endfunction()

