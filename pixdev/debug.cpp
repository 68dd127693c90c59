// debug.cpp: `pixdev debug`'s session with the program (debug.h).
//
// pixdev attaches before the program starts: HC_ATTACH and the breakpoints
// wait in the channel for PIXVM (the launcher leaves them there across its
// exec). The program's standard output and error come through two pipes,
// and everything pixdev learns comes by dbg_pump, which the prompt and the
// adapter call whenever they wait.
#include "pixdev/debug.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "pixdev/signals.h"
#include "platform/hostchan.h"
#include "tools/pixc/compile.h"

namespace {

hcout req;  // the packet being sent (one at a time)
uint8_t in[HC_MAX];

void sendpacket(dbgsession *s, const hcout &q) {
  if (s->chan >= 0) send(s->chan, q.b, q.n, MSG_NOSIGNAL);
}

// The pieces of a log message: literal text, then the expressions in {}.
void logparts(const std::string &msg, std::vector<std::string> *lits,
              std::vector<std::string> *exprs) {
  lits->assign(1, "");
  exprs->clear();
  for (size_t i = 0; i < msg.size(); i++) {
    size_t close = msg[i] == '{' ? msg.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      lits->back() += msg[i];
      continue;
    }
    exprs->push_back(msg.substr(i + 1, close - i - 1));
    lits->push_back("");
    i = close;
  }
}

// A hit condition as the program takes it.
void hitcond(const std::string &h, uint8_t *op, uint32_t *n) {
  const char *p = h.c_str();
  while (*p == ' ') p++;
  *op = DBG_HIT_GE;
  if (p[0] == '>' && p[1] == '=') {
    p += 2;
  } else if (p[0] == '%') {
    *op = DBG_HIT_MOD;
    p++;
  } else if (p[0] == '=') {
    *op = DBG_HIT_EQ;
    p += p[1] == '=' ? 2 : 1;
  }
  *n = uint32_t(strtoul(p, nullptr, 10));
  if (h.empty()) *op = DBG_HIT_ANY;
}

void onlog(dbgsession *s, hcin *r) {
  uint32_t id = hc_getu32(r), n = hc_getu32(r);
  const dbgbreak *b = nullptr;
  for (const dbgbreak &x : s->breaks)
    if (x.id == id) b = &x;
  if (!b || r->bad) return;
  std::vector<std::string> lits, exprs;
  logparts(b->log, &lits, &exprs);
  std::string line;
  for (size_t i = 0; i < lits.size(); i++) {
    line += lits[i];
    if (i < n) {
      uint32_t k;
      const char *v = hc_getstr(r, &k);
      line.append(v, k);
    }
  }
  if (s->ev.log) s->ev.log(s, line);
}

void onstop(dbgsession *s, hcin *r) {
  dbgstop &a = s->at;
  a.why = hc_getu8(r);
  a.bp = hc_getu32(r);
  uint32_t n;
  const char *f = hc_getstr(r, &n);
  a.file.assign(f, n);
  a.line = hc_getu32(r);
  const char *t = hc_getstr(r, &n);
  a.text.assign(t, n);
  if (r->bad) return;
  s->stopped = true;
  // A temporary breakpoint goes at its stop.
  for (size_t i = 0; i < s->breaks.size(); i++)
    if (a.why == HC_WHY_BREAK && s->breaks[i].id == a.bp && s->breaks[i].temp) {
      s->breaks.erase(s->breaks.begin() + long(i));
      dbg_sendbreaks(s);
      break;
    }
  if (s->ev.stopped) s->ev.stopped(s);
}

void packet(dbgsession *s, const uint8_t *p, size_t n) {
  hcin r = hc_reader(p + 1, uint32_t(n - 1));
  switch (p[0]) {
    case HC_STOP:
      onstop(s, &r);
      return;
    case HC_LOG:
      onlog(s, &r);
      return;
    case HC_REPLY: {
      uint32_t id = hc_getu32(&r);
      uint8_t ok = hc_getu8(&r);
      if (r.bad || id != s->waitid) return;
      s->gotreply = true;
      s->replyok = ok == 0;
      s->reply.assign(p + 1 + r.at, p + n);
      return;
    }
    default:
      run_notespacket(p, n);  // notes and strict lines, for pixdev's standard error
      return;
  }
}

// Passes on what the program wrote; false at the end of both streams.
void drainout(dbgsession *s) {
  char buf[4096];
  for (int k = 0; k < 2; k++) {
    int fd = k ? s->err : s->out;
    if (fd < 0) continue;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      if (s->ev.output) s->ev.output(s, k + 1, buf, size_t(n));
  }
}

void reap(dbgsession *s) {
  if (!s->started || s->exited || s->pid <= 0) return;
  int ws;
  if (waitpid(s->pid, &ws, WNOHANG) != s->pid) return;
  // Whatever it wrote and said last comes first.
  ssize_t n;
  while ((n = recv(s->chan, in, sizeof in, MSG_DONTWAIT)) > 0) packet(s, in, size_t(n));
  drainout(s);
  run_notesflush(true);
  s->exited = true;
  s->stopped = false;
  s->status = WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM ? 128 + SIGTERM : run_decode(ws);
  s->hw->state = PROG_EXITED;
  s->hw->status = s->status;
  if (s->ev.exited) s->ev.exited(s);
}

int makepipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  return 0;
}

}  // namespace

std::string dbg_base(const std::string &path) {
  size_t k = path.rfind('/');
  return k == std::string::npos ? path : path.substr(k + 1);
}

std::string dbg_path(const dbgsession *s, const std::string &name) {
  // The name comes from the chunk, which the program read: only a file
  // name in the script's folder is made of it, never a path elsewhere.
  std::string base = dbg_base(name);
  if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string::npos)
    return "";
  return s->root.empty() ? base : s->root + "/" + base;
}

bool dbg_compile(const std::string &text, std::vector<uint8_t> *chunk, std::string *err) {
  compiled c = compiletext(text, "=(expression)");
  if (!c.ok) {
    *err = c.error;
    return false;
  }
  *chunk = std::move(c.chunk);
  return true;
}

bool dbg_expr(const std::string &expr, bool statements, std::vector<uint8_t> *chunk,
              std::string *err) {
  if (dbg_compile("return (" + expr + "\n)", chunk, err)) return true;
  std::string first = *err;
  if (statements && dbg_compile(expr, chunk, err)) return true;
  *err = first;
  return false;
}

void dbg_sendbreaks(dbgsession *s) {
  uint32_t id = s->nextreq++;
  hc_begin(&req, HC_DEBUG);
  hc_putu32(&req, id);
  hc_putu8(&req, DBG_BREAKS);
  hc_putu32(&req, uint32_t(s->breaks.size()));
  for (const dbgbreak &b : s->breaks) {
    hc_putu32(&req, b.id);
    hc_putstr(&req, b.file.data(), b.file.size());
    hc_putu32(&req, b.line);
    uint8_t op;
    uint32_t n;
    hitcond(b.hit, &op, &n);
    hc_putu8(&req, op);
    hc_putu32(&req, n);
    std::vector<uint8_t> cond, log;
    std::string err;
    if (!b.cond.empty()) dbg_expr(b.cond, false, &cond, &err);
    if (!b.log.empty()) {
      std::vector<std::string> lits, exprs;
      logparts(b.log, &lits, &exprs);
      std::string all;
      for (const std::string &e : exprs) all += (all.empty() ? "" : ", ") + ("(" + e + "\n)");
      dbg_compile("return " + all, &log, &err);
    }
    hc_putstr(&req, cond.data(), cond.size());
    hc_putstr(&req, log.data(), log.size());
  }
  sendpacket(s, req);
}

void dbg_init(dbgsession *s, const runopts &o, const launch &l, hwpage *hw, dbgevents ev) {
  s->lines = codelines(o.program);  // none for a chunk: its lines are taken as given
  s->o = &o;
  s->l = l;
  s->hw = hw;
  s->ev = ev;
}

int dbg_attach(dbgsession *s) {
  s->chan = run_channel();
  if (s->chan < 0) {
    fprintf(stderr, "pixdev debug: cannot make the host channel: %s\n", strerror(errno));
    return -1;
  }
  // Packets left from a program before (a run started again) were read
  // by the front end as the new one started (interactive.cpp's forgetstate).
  uint8_t att[2] = {HC_ATTACH, uint8_t(s->stoperr ? HC_ATT_STOPERR : 0)};
  send(s->chan, att, 2, MSG_NOSIGNAL);
  dbg_sendbreaks(s);
  s->started = true;
  s->stopped = s->exited = false;
  return 0;
}

int dbg_start(dbgsession *s) {
  if (dbg_attach(s) != 0) return -1;
  s->started = false;
  int out[2], err[2];
  if (makepipe(out) != 0 || makepipe(err) != 0) {
    fprintf(stderr, "pixdev debug: cannot make the output pipes: %s\n", strerror(errno));
    return -1;
  }
  sigset_t old;
  sigprocmask(SIG_SETMASK, nullptr, &old);
  int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the program reads no terminal
  runio io = {devnull, out[1], err[1]};
  s->pid = run_spawn(s->l, &old, &io);
  if (devnull >= 0) close(devnull);
  close(out[1]);
  close(err[1]);
  s->out = out[0];
  s->err = err[0];
  if (s->pid < 0) {
    fprintf(stderr, "pixdev debug: cannot fork: %s\n", strerror(errno));
    return -1;
  }
  s->started = true;
  s->hw->state = PROG_RUNNING;
  return 0;
}

bool dbg_pump(dbgsession *s, int ms, int fd) {
  pollfd pf[4];
  int n = 0;
  if (fd >= 0) pf[n++] = {fd, POLLIN, 0};
  if (s->started && !s->exited) {
    pf[n++] = {s->chan, POLLIN, 0};
    pf[n++] = {s->out, POLLIN, 0};
    pf[n++] = {s->err, POLLIN, 0};
  }
  // A program that ends is seen within 50 ms (its pipes may stay open in
  // a child of its own).
  int wait = s->started && !s->exited && (ms < 0 || ms > 50) ? 50 : ms;
  int r = poll(pf, nfds_t(n), wait);
  bool ready = false;
  if (r > 0) {
    drainout(s);  // what the program wrote before it stopped comes first
    for (int i = 0; i < n; i++) {
      if (!(pf[i].revents & (POLLIN | POLLHUP))) continue;
      if (pf[i].fd == fd) {
        ready = true;
      } else if (pf[i].fd == s->chan) {
        ssize_t k;
        while ((k = recv(s->chan, in, sizeof in, MSG_DONTWAIT)) > 0) packet(s, in, size_t(k));
        run_notesflush(false);
      }
    }
    drainout(s);
  }
  reap(s);
  return ready;
}

void dbg_begin(dbgsession *s, hcout *q, uint8_t op) {
  hc_begin(q, HC_DEBUG);
  s->waitid = s->nextreq++;
  hc_putu32(q, s->waitid);
  hc_putu8(q, op);
}

bool dbg_call(dbgsession *s, hcout *q, std::string *err) {
  if (!s->started || s->exited || !s->stopped) {
    *err = s->exited ? "the program has ended" : "the script is not stopped";
    return false;
  }
  s->gotreply = false;
  sendpacket(s, *q);
  timespec t0, now;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (;;) {
    dbg_pump(s, 50);
    if (s->gotreply || s->exited) break;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - t0.tv_sec > 10) break;
  }
  if (!s->gotreply) {
    *err = s->exited ? "the program has ended" : "the program does not answer";
    return false;
  }
  if (!s->replyok) {
    hcin r = hc_reader(s->reply.data(), uint32_t(s->reply.size()));
    uint32_t n;
    const char *t = hc_getstr(&r, &n);
    err->assign(t, n);
    return false;
  }
  return true;
}

void dbg_go(dbgsession *s, uint8_t op) {
  if (!s->stopped) return;
  dbg_begin(s, &req, op);
  s->stopped = false;
  sendpacket(s, req);
}

void dbg_pause(dbgsession *s) {
  if (!s->started || s->exited || s->stopped) return;
  dbg_begin(s, &req, DBG_PAUSE);
  sendpacket(s, req);
}

void dbg_kill(dbgsession *s) {
  if (!s->started || s->exited || s->pid <= 0) return;
  kill(s->pid, SIGTERM);
  timespec t0, t;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  while (!s->exited) {
    dbg_pump(s, 20);
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (!s->exited && t.tv_sec - t0.tv_sec > 3) {
      kill(s->pid, SIGKILL);
      fprintf(stderr, "pixdev: the program did not stop when asked; killed\n");
    }
  }
}

std::string dbg_keysdown(const dbgsession *s) {
  std::string k;
  for (int r = 0; r < 16; r++)
    for (int c = 1; c <= 6; c++)
      if (s->hw && (s->hw->keyrow[r] >> (7 - c)) & 1)
        k += (k.empty() ? "" : " ") + std::to_string(r) + "," + std::to_string(c);
  return k.empty() ? "none" : k;
}

const char *dbg_note(const dbgsession *s) {
  static char note[200];
  if (!s->stopped) return nullptr;
  snprintf(note, sizeof note, "stopped at %s:%u", s->at.file.c_str(), s->at.line);
  return note;
}

int dbg_options(const runopts &o) {
  const char *bad = o.watch ? "--watch" : o.expect ? "--expect" : nullptr;
  if (!bad) return 0;
  fprintf(stderr, "pixdev debug: %s is for pixdev run (pixdev --help)\n", bad);
  return -1;
}

uint32_t dbg_codeline(const dbgsession *s, const std::string &file, uint32_t line) {
  if (s->lines.empty() || file != dbg_base(s->o->program)) return line;
  auto at = std::lower_bound(s->lines.begin(), s->lines.end(), int(line));
  return at == s->lines.end() ? 0 : uint32_t(*at);
}

bool dbg_readin(std::string *buf) {
  char b[65536];
  ssize_t n = read(0, b, sizeof b);
  if (n > 0) buf->append(b, size_t(n));
  return n > 0;
}
