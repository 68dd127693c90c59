/*
** luaconf.h: the configuration of the device's Lua 5.1.
**
** The runtime VM and the host compiler are built from Lua's own sources
** with this header first on the include path.  Numbers are 32-bit floats
** printed with "%g"; every conversion of a number to an integer truncates
** toward zero to the device's 16-bit int (pixnum.h), so the VM, the host
** compiler's constant folding and the device library all agree.
*/
#ifndef lconfig_h
#define lconfig_h

#include <limits.h>
#include <stddef.h>

#include "runtime/lua/pixnum.h"

/* Linkage. */
#ifdef __cplusplus
#define LUA_API		extern "C"
#else
#define LUA_API		extern
#endif
#define LUALIB_API	LUA_API
#define LUAI_FUNC	extern
#define LUAI_DATA	extern

/* Names and messages. */
#define LUA_QL(x)	"'" x "'"
#define LUA_QS		LUA_QL("%s")
#define LUA_IDSIZE	60

/* Search paths: the device has no module loader; these only satisfy
   the auxiliary library's declarations. */
#define LUA_PATH	"LUA_PATH"
#define LUA_CPATH	"LUA_CPATH"
#define LUA_INIT	"LUA_INIT"
#define LUA_PATH_DEFAULT	"?.lua"
#define LUA_CPATH_DEFAULT	"?.so"
#define LUA_DIRSEP	"/"
#define LUA_PATHSEP	";"
#define LUA_PATH_MARK	"?"
#define LUA_EXECDIR	"!"
#define LUA_IGMARK	"-"

/* The collector waits for memory to double and runs twice the speed of
   allocation. */
#define LUAI_GCPAUSE	200
#define LUAI_GCMUL	200

/* Compatibility with Lua 5.0, as a stock 5.1 build has it; table.setn is
   obsolete (LUA_COMPAT_GETN off). */
#undef LUA_COMPAT_GETN
#undef LUA_COMPAT_LOADLIB
#define LUA_COMPAT_VARARG
#define LUA_COMPAT_LSTR		1
#define LUA_COMPAT_OPENLIB

#define luai_apicheck(L,o)	{ (void)L; }

/* Lua's internal assertions and API checks, on in the fuzzers' build
   (PIX_LUA_ASSERT): a value read as a type it does not have, or any other
   broken invariant, stops the run at once, whatever NDEBUG says. */
#if defined(PIX_LUA_ASSERT)
#include <stdio.h>
#include <stdlib.h>
#define lua_assert(c) \
  ((c) ? (void)0 : (fprintf(stderr, "%s:%d: Lua assertion failed: %s\n", \
                            __FILE__, __LINE__, #c), abort()))
#define LUA_USE_APICHECK
#undef luai_apicheck
#define luai_apicheck(L,o)	{ (void)L; lua_assert(o); }
#endif

/* Widths of the host the VM runs on (the chunk layout is fixed apart
   from these: the reader converts). */
#if INT_MAX-20 < 32760
#error "the host needs an int of at least 32 bits"
#endif
#define LUAI_BITSINT	32
#define LUAI_UINT32	unsigned int
#define LUAI_INT32	int
#define LUAI_MAXINT32	INT_MAX
#define LUAI_UMEM	size_t
#define LUAI_MEM	ptrdiff_t

/* Limits. */
#define LUAI_MAXCALLS	20000
#define LUAI_MAXCSTACK	8000
#define LUAI_MAXCCALLS	200
#define LUAI_MAXVARS	200
#define LUAI_MAXUPVALUES	60
#define LUAL_BUFFERSIZE	BUFSIZ
#define LUA_MAXCAPTURES	32

/* Numbers: single precision. */
#define LUA_NUMBER	float
#define LUAI_UACNUMBER	double
#define LUA_INTEGER	int
#define LUA_NUMBER_SCAN	"%f"
#define LUA_NUMBER_FMT	"%g"
#define lua_number2str(s,n)	pix_numtostr((s), (n))  /* "%g", faster */
#define LUAI_MAXNUMBER2STR	32
#define lua_str2number(s,p)	((lua_Number)strtod((s), (p)))

#if defined(LUA_CORE)
#define luai_numadd(a,b)	((a)+(b))
#define luai_numsub(a,b)	((a)-(b))
#define luai_nummul(a,b)	((a)*(b))
#define luai_numdiv(a,b)	((a)/(b))
#define luai_nummod(a,b)	pix_nummod((a),(b))
#define luai_numpow(a,b)	pix_numpow((a),(b))
#define luai_numunm(a)		(-(a))
#define luai_numeq(a,b)		((a)==(b))
#define luai_numlt(a,b)		((a)<(b))
#define luai_numle(a,b)		((a)<=(b))
#define luai_numisnan(a)	(!luai_numeq((a), (a)))
#endif

/*
** tonumber with a base other than 10 reads with strtoul, whose unsigned
** long has 32 bits on the device (as in any 32-bit build) but 64 here.
** This reading keeps the device's: a value beyond 32 bits gives
** 4294967295, and a minus sign negates modulo 2^32, so "-1" in base 16
** is 4294967295.  Only the base library's tonumber is redirected.
*/
#if defined(lbaselib_c)
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
static unsigned long pix_strtoul32(const char *s, char **end, int base)
{
  const char *p = s;
  unsigned long long m;
  int neg;
  while (isspace((unsigned char)*p)) p++;
  neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (!isalnum((unsigned char)*p)) {  /* no digit where one must start */
    *end = (char *)s;
    return 0;
  }
  errno = 0;
  m = strtoull(p, end, base);
  if (*end == p) {
    *end = (char *)s;
    return 0;
  }
  if (errno == ERANGE || m > 0xFFFFFFFFull)
    return 0xFFFFFFFFul;
  return neg ? (unsigned long)(uint32_t)(0u - (uint32_t)m) : (unsigned long)m;
}
#define strtoul(s,p,b)	pix_strtoul32((s),(p),(b))
#endif

/* Every number-to-integer conversion: 16-bit truncation toward zero. */
#define lua_number2int(i,d)	((i)=(int)pix_toint16(d))
#define lua_number2integer(i,d)	((i)=(lua_Integer)pix_toint16(d))

/* No extra space or hooks per state. */
#define LUAI_EXTRASPACE		0
#define luai_userstateopen(L)		((void)L)
#define luai_userstateclose(L)		((void)L)
#define luai_userstatethread(L,L1)	((void)L)
#define luai_userstatefree(L)		((void)L)
#define luai_userstateresume(L,n)	((void)L)
#define luai_userstateyield(L,n)	((void)L)

#define LUAI_USER_ALIGNMENT_T	union { double u; void *s; long l; }

/* Errors unwind with longjmp, also when a C++ file includes this. */
#define LUAI_THROW(L,c)	_longjmp((c)->b, 1)
#define LUAI_TRY(L,c,a)	if (_setjmp((c)->b) == 0) { a }
#define luai_jmpbuf	jmp_buf

#endif
