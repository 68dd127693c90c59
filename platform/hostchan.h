// hostchan.h: the host channel, between the device program of a run and
// pixdev.
//
// What only the running program knows (its script heap, its sprite slots,
// where its script is) reaches pixdev through this channel, and pixdev's
// debugger reaches the program through it. It is no part of the device:
// nothing of it lies in device memory, no call of it costs device time or
// delivers a tick, and no script binding reaches it, so a run's report is
// the same byte for byte whatever crosses it.
//
// Transport: pixdev makes a socket pair (AF_UNIX, SOCK_SEQPACKET) for every
// run and hands the program's end over as the image path is handed over:
// open across exec (so the launcher's exec passes it on to PIXVM), its
// number in $PIXDEV_CHAN. A message is one packet: a kind byte, then at
// most HC_MAX - 1 bytes of payload made of the fields below. Kinds below
// 0x40 go from pixdev to the program; the others from the program to
// pixdev. A reader drops a packet of a kind it does not know, and treats a
// field that runs past its packet as the end of the packet, so neither
// side can be led outside its buffer by the other.
//
// Fields: u8; u32 little-endian; str = u32 length, then that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint32_t HC_MAX = 65536;  // bytes in a packet, kind included
constexpr const char *HC_ENV = "PIXDEV_CHAN";

// ---- kinds ------------------------------------------------------------------
enum hckind : uint8_t {
  // pixdev -> program
  HC_ATTACH = 0x01,  // u8 HC_ATT_*: a debugger is attached (sent before the program starts)
  HC_DEBUG = 0x02,   // u32 request id, u8 DBG_*, the request's fields (runtime/debugger.h)
  // program -> pixdev
  HC_REPLY = 0x41,   // u32 request id, u8 0 ok / 1 error, the reply's fields (or str error)
  HC_STOP = 0x42,    // u8 HC_WHY_*, u32 breakpoint id, str file, u32 line, str text
  HC_LOG = 0x43,     // u32 breakpoint id, u32 n, n x str: a log point's values, formatted
  HC_NOTE = 0x44,    // str: one line for pixdev's standard error (it adds "pixdev: ")
  HC_HEAP = 0x45,    // u32 room, u32 used, u32 peak: the script heap, in device bytes
  HC_SLOTS = 0x46,   // u8 n, u32 length, str: sprite slot n's string (length 0: empty),
                     // its bytes cut to HC_SLOTMAX
  HC_STRICT = 0x47,  // u32 count, str: a strict-mode line said count times so far
  HC_MODE = 0x48,    // u8 HC_MODE_*: the drawing mode
};

// HC_MODE's drawing modes.
enum hcmode : uint8_t { HC_MODE_DIRECT = 0, HC_MODE_BUFFERED = 1 };

// Bytes of a sprite slot's string that HC_SLOTS carries.
constexpr uint32_t HC_SLOTMAX = 60000;

// The running program's own part of the device's state, which it tells the
// platform (hc_onstate, dos.h) for pixdev's inspector and the dumps.
struct hcstate {
  uint8_t mode;               // HC_MODE_*
  uint32_t room, used, peak;  // the script heap, in device bytes
  const uint8_t *slot[5];     // sprite slots 1 to 5: their strings' bytes (null: empty)
  uint32_t slotlen[5];        // and lengths
};

// HC_ATTACH flags.
constexpr uint8_t HC_ATT_STOPERR = 1;  // stop at an uncaught error

// HC_STOP reasons.
enum hcwhy : uint8_t {
  HC_WHY_BREAK = 1,
  HC_WHY_STEP = 2,
  HC_WHY_PAUSE = 3,
  HC_WHY_ERROR = 4,
  HC_WHY_ENTRY = 5,
};

// ---- the debugger's requests ----------------------------------------------
// HC_DEBUG is u32 id, u8 op, then op's fields; the requests that are
// answered get HC_REPLY with the same id (-> its fields below). Frames
// count from 0, the frame stopped in; an expression is a chunk that pixdev
// compiled (runtime/debugger.h says how it runs).
enum dbgop : uint8_t {
  // u32 n, then n x (u32 id, str file base name, u32 line, u8 DBG_HIT_*,
  // u32 hits, str condition chunk, str log chunk): the whole set, replacing
  // the last. A condition returns a value (stop when true); a log chunk
  // returns the values of a log point's {expressions} (HC_LOG, no stop).
  // Not answered.
  DBG_BREAKS = 1,
  DBG_CONTINUE = 2,  // at a stop: go on; not answered
  DBG_STEP = 3,      // at a stop: to the next line, into calls
  DBG_NEXT = 4,      // at a stop: to the next line of this frame or a caller
  DBG_FINISH = 5,    // at a stop: to the next line of a caller
  DBG_PAUSE = 6,     // running: stop at the next line
  // -> u32 n, n x (str function name, str file, u32 line; file "" for C)
  DBG_STACK = 7,
  // u32 frame, u32 ref (DBG_REF_* or a table's ref), u32 start, u32 count
  // -> u32 total, u32 n, n x (str name, str value, str type, u32 ref)
  DBG_VARS = 8,
  // u32 frame, str chunk -> str value, str type, u32 ref of its first
  // result (with DBG_EVAL_LONG, the value printed with tables expanded)
  DBG_EVAL = 9,
  // u32 frame, u32 ref of a table, str key as DBG_VARS names it, str chunk
  // of the new value -> str value, str type, u32 ref
  DBG_SETREF = 10,
};

// DBG_VARS's scopes; the refs of tables shown at a stop start at DBG_REF_TABLE
// and hold until the script goes on.
enum dbgref : uint32_t {
  DBG_REF_LOCALS = 1,
  DBG_REF_UPVALUES = 2,
  DBG_REF_GLOBALS = 3,
  DBG_REF_DEVICE = 4,
  DBG_REF_TABLE = 16,
};

// Hit conditions of a breakpoint: stop when the hit count is, is at
// least, or is a multiple of the number (DBG_HIT_ANY: every hit).
enum dbghit : uint8_t { DBG_HIT_ANY = 0, DBG_HIT_EQ = 1, DBG_HIT_GE = 2, DBG_HIT_MOD = 3 };

// DBG_EVAL flag, or'd into the op byte.
constexpr uint8_t DBG_EVAL_LONG = 0x80;

// ---- writing fields ---------------------------------------------------------
// A packet being built. Fields past HC_MAX are dropped and mark it full.
struct hcout {
  uint8_t b[HC_MAX];
  uint32_t n;
  bool full;
};

inline void hc_begin(hcout *o, uint8_t kind) {
  o->b[0] = kind;
  o->n = 1;
  o->full = false;
}
inline void hc_putbytes(hcout *o, const void *p, uint32_t len) {
  if (o->full || len > HC_MAX - o->n) {
    o->full = true;
    return;
  }
  if (len) memcpy(o->b + o->n, p, len);
  o->n += len;
}
inline void hc_putu8(hcout *o, uint8_t v) { hc_putbytes(o, &v, 1); }
inline void hc_putu32(hcout *o, uint32_t v) {
  uint8_t w[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  hc_putbytes(o, w, 4);
}
// A string field; one that does not fit is cut to what does.
inline void hc_putstr(hcout *o, const void *p, size_t len) {
  if (o->full || o->n + 4 > HC_MAX) {
    o->full = true;
    return;
  }
  uint32_t room = HC_MAX - o->n - 4;
  uint32_t k = len > room ? room : uint32_t(len);
  hc_putu32(o, k);
  hc_putbytes(o, p, k);
  if (k < len) o->full = true;
}
inline void hc_putcstr(hcout *o, const char *s) { hc_putstr(o, s, strlen(s)); }

// ---- reading fields ---------------------------------------------------------
// A packet's payload being read. A field past its end reads as 0 or empty
// and sets bad.
struct hcin {
  const uint8_t *p;
  uint32_t n, at;
  bool bad;
};

inline hcin hc_reader(const void *payload, uint32_t n) {
  return hcin{static_cast<const uint8_t *>(payload), n, 0, false};
}
inline uint8_t hc_getu8(hcin *r) {
  if (r->bad || r->at + 1 > r->n) {
    r->bad = true;
    return 0;
  }
  return r->p[r->at++];
}
inline uint32_t hc_getu32(hcin *r) {
  if (r->bad || r->n - r->at < 4 || r->at > r->n) {
    r->bad = true;
    return 0;
  }
  const uint8_t *q = r->p + r->at;
  r->at += 4;
  return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
}
// A string field: its bytes (not terminated) and length.
inline const char *hc_getstr(hcin *r, uint32_t *len) {
  uint32_t k = hc_getu32(r);
  if (r->bad || k > r->n - r->at) {
    r->bad = true;
    *len = 0;
    return "";
  }
  const char *s = reinterpret_cast<const char *>(r->p + r->at);
  r->at += k;
  *len = k;
  return s;
}
