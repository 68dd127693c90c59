/*
** numkey.h: number keys of tables, found without a division.
**
** A number's node is its 16-bit hash modulo the odd size below the node
** count ((sizenode-1)|1): Lua computes that with a division, which is
** most of what a hash lookup of a number costs.  For a 16-bit hash and a
** 16-bit divisor the remainder is exact from two multiplications by the
** divisor's 32-bit reciprocal, kept here for every node count up to 2^16;
** a larger divisor exceeds every hash, which is then its own remainder.
**
** The device's int has 16 bits, so Lua's test for an integer key fails
** for whole numbers beyond them (40000, -40000): such a key took the
** general path, through the type switch of mainposition and a call to
** luaO_rawequalObj a node.  pix_getnumkey finds every number key as Lua
** does (an array slot for a 16-bit whole number in the array part, else
** the chain from the number's node, comparing numbers), in one path.
** The hash, the nodes and so the order of next are unchanged.
**
** Included by ltable.c (see cmake/lua.cmake).
*/
#ifndef numkey_h
#define numkey_h

#include <stdint.h>

#define pix_recip(k) (0xFFFFFFFFu / (((1u << (k)) - 1u) | 1u) + 1u)

/* pix_recips[k]: the reciprocal of (2^k - 1) | 1, for k <= 16 (k <= 1
   gives 1 as the divisor, whose reciprocal wraps to 0: every remainder
   is then 0, as it must be). */
static const uint32_t pix_recips[17] = {
    pix_recip(0),  pix_recip(1),  pix_recip(2),  pix_recip(3),  pix_recip(4),  pix_recip(5),
    pix_recip(6),  pix_recip(7),  pix_recip(8),  pix_recip(9),  pix_recip(10), pix_recip(11),
    pix_recip(12), pix_recip(13), pix_recip(14), pix_recip(15), pix_recip(16)};

/* h % ((sizenode(t)-1)|1), for h below 2^16. */
static inline uint32_t pix_hashmod16(const Table *t, uint32_t h) {
  uint32_t k = t->lsizenode;
  uint32_t d = (uint32_t)((sizenode(t) - 1) | 1);
  if (k > 16) return h;
  return (uint32_t)(((uint64_t)(pix_recips[k] * h) * d) >> 32);
}

/* ltable.c's hash of a number, which uses pix_hashmod16. */
static Node *hashnum(const Table *t, lua_Number n);

typedef char pix_numkeysize[sizeof(lua_Number) == sizeof(uint32_t) ? 1 : -1];

/* What luaH_get gives for the number key n. */
static const TValue *pix_getnumkey(Table *t, lua_Number n) {
  Node *node;
  if (n >= 1 && n < 32768) { /* maybe an array index */
    int k = (int)n;
    if (luai_numeq(cast_num(k), n) && cast(unsigned int, k - 1) < cast(unsigned int, t->sizearray))
      return &t->array[k - 1];
  }
  node = hashnum(t, n);
  do {
    if (ttisnumber(gkey(node)) && luai_numeq(nvalue(gkey(node)), n)) return gval(node);
    node = gnext(node);
  } while (node);
  return luaO_nilobject;
}

/* luaH_get's case of a number key: the rest of Lua's is never reached. */
#define pix_numcase(t, key) return pix_getnumkey((t), nvalue(key));

#endif
