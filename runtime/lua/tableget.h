/*
** tableget.h: the runtime VM's reads and writes of table slots, made in
** line.
**
** Scripts index tables by small whole numbers (arrays) and by string
** constants (record fields) all the time.  Lua's GETTABLE, SELF and
** SETTABLE go through luaV_gettable or luaV_settable and then luaH_get
** or luaH_set, two calls and a switch on the key's type for each access.
** The runtime VM's copy of lvm.c includes this file (cmake/lua.cmake) and
** looks the slot up itself, for a table and a string or number key:
**   a read   of a value there, or of nil where the table has no
**            metatable, is the answer luaV_gettable gives;
**   a write  into a slot the table already has, holding a value or (the
**            table without a metatable) nil, is the store luaH_set finds
**            for luaV_settable: the same slot, the table's cache of
**            absent metamethods cleared and the collector's barrier.
** Anything else (not a table, a key of another kind, a key to add, a
** metamethod maybe to ask) goes to Lua's own functions as before.
*/
#ifndef tableget_h
#define tableget_h

#include "lgc.h"
#include "lobject.h"
#include "ltable.h"

#if defined(__GNUC__)
#define pix_tinline inline __attribute__((always_inline))
#else
#define pix_tinline inline
#endif

/* The array slot of number key n in h, as luaH_get finds it (a 16-bit
   whole number within the array part), or NULL. */
static pix_tinline TValue *pix_arrayslot(Table *h, lua_Number n) {
  if (n >= 1 && n < 32768) {
    int k = (int)n;
    if (luai_numeq(cast_num(k), n) && cast(unsigned int, k - 1) < cast(unsigned int, h->sizearray))
      return &h->array[k - 1];
  }
  return NULL;
}

/* The slot of key in h for a string or an array index, else NULL (the
   slot of an absent string is luaO_nilobject). */
static pix_tinline const TValue *pix_slot(Table *h, const TValue *key) {
  if (ttisstring(key)) return luaH_getstr(h, rawtsvalue(key));
  if (ttisnumber(key)) return pix_arrayslot(h, nvalue(key));
  return NULL;
}

/* t[key] into ra when found in line; 0 to ask luaV_gettable. */
static pix_tinline int pix_tryget(lua_State *L, const TValue *t, const TValue *key, StkId ra) {
  const TValue *v;
  if (!ttistable(t)) return 0;
  v = pix_slot(hvalue(t), key);
  if (v == NULL || (ttisnil(v) && hvalue(t)->metatable != NULL)) return 0;
  setobj2s(L, ra, v);
  return 1;
}

/* t[key] = val when its slot is found in line; 0 to ask luaV_settable. */
static pix_tinline int pix_tryset(lua_State *L, const TValue *t, const TValue *key,
                                  const TValue *val) {
  Table *h;
  TValue *slot;
  if (!ttistable(t)) return 0;
  h = hvalue(t);
  slot = cast(TValue *, pix_slot(h, key));
  if (slot == NULL || slot == luaO_nilobject || (ttisnil(slot) && h->metatable != NULL)) return 0;
  h->flags = 0;
  setobj2t(L, slot, val);
  luaC_barriert(L, h, val);
  return 1;
}

#define pix_gettable(L, t, key, ra) \
  if (!pix_tryget(L, t, key, ra)) Protect(luaV_gettable(L, t, key, ra))
#define pix_settable(L, t, key, val) \
  if (!pix_tryset(L, t, key, val)) Protect(luaV_settable(L, t, key, val))

#endif
