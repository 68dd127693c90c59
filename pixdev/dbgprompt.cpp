// dbgprompt.cpp: `pixdev debug`'s command prompt on pixdev's terminal.
//
// Commands read a line at a time from standard input, in the habits of
// gdb and pdb. The program starts at `run`; while it runs, Ctrl-C pauses
// it where it is. In the terminal view the prompt lives below the panel
// (front/termprompt.h): the view hands it the lines typed while the script
// is stopped, and shows what it says.
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "front/front.h"
#include "pixdev/debug.h"
#include "pixdev/pixdev.h"
#include "platform/hostchan.h"

namespace {

// Turns typed lines into requests on one session, S, and prints what comes back. body's loop runs
// waiting lines, then dbg_pump, then takeint; with a front end, `run` leaves that loop and
// win_poll does the same work at each of the front end's polls. In both cases lines reach command
// through runlines, which holds them back while the script runs. The session reports stops,
// output, log lines and the end through the callbacks body gives dbg_init, and these run inside
// dbg_pump. Requests share q and S.reply, so a reply must be used before the next request is made.
dbgsession S;
std::string inbuf;
bool ineof = false, quit = false;
// Counts from 0, where each stop puts it back; `up` adds one. It goes out with each evaluation and
// variable list, so names are looked up in this frame.
int cur = 0;  // the frame the commands look at
std::vector<std::string> displays;
// onint writes a byte, takeint reads it. Both ends are non-blocking: the handler can't hang on a
// full pipe, and takeint returns at once when nothing came.
int sigpipe[2] = {-1, -1};
hcout q;
bool banded = false;  // the terminal view shows the prompt: its text goes to band
std::string band;     // the prompt's text for the view, not yet taken
bool again = false;   // `run` after the end, in the view: the program again

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
  va_list ap, ap2;
  va_start(ap, fmt);
  // The measuring call uses up ap, so the formatting call needs its own copy.
  va_copy(ap2, ap);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string b(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) vsnprintf(b.data(), b.size() + 1, fmt, ap2);
  va_end(ap2);
  if (banded)
    band += b;
  else
    fwrite(b.data(), 1, b.size(), stdout);
}

const char helptext[] =
    "break FILE:LINE [if EXPR]  (b) stop there (FILE: base name or path)\n"
    "tbreak FILE:LINE [if EXPR]      the same, once\n"
    "delete [N]                 (d) delete breakpoint N, or all\n"
    "info breakpoints           (i b) list them\n"
    "run, continue              (r, c) start the script, go on\n"
    "step, next, finish         (s, n, fin) a line, into calls / over / out of this function\n"
    "until LINE                 (u) go on to LINE of this file\n"
    "bt                         (where) the frames\n"
    "frame N, up, down          (f) look at another frame\n"
    "locals, upvalues, globals  that frame's names\n"
    "print EXPR                 (p) an expression's value, tables expanded\n"
    "set VAR = EXPR             assign a local, upvalue or global\n"
    "display EXPR               print EXPR at every stop\n"
    "info device                mode, grey, contrast, heap, sprite slots, time, keys\n"
    "help, quit                 (h, q)\n"
    "While the script runs, Ctrl-C pauses it.\n";

// Only write is called here, since a handler may interrupt stdio or the allocator half way; the
// real work waits for takeint.
void onint(int) {
  char c = 1;
  ssize_t w = write(sigpipe[1], &c, 1);
  (void)w;
}

void prompt() {
  if (banded) return;  // the view draws its own
  fputs("(pixdev) ", stdout);
  fflush(stdout);
}

// "  b 3\r" has its first kept character at 2 and its last at 4, so 3 characters are taken: "b 3".
// Text that is all blanks gives "".
std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Prints the first result of expr in the current frame, tables expanded.
bool evalprint(const std::string &expr, std::string *value, std::string *err) {
  std::vector<uint8_t> chunk;
  // The expression is compiled on this side, so a syntax error is reported without asking the
  // program.
  if (!dbg_expr(expr, false, &chunk, err)) return false;
  dbg_begin(&S, &q, DBG_EVAL | DBG_EVAL_LONG);
  hc_putu32(&q, uint32_t(cur));
  hc_putstr(&q, chunk.data(), chunk.size());
  if (!dbg_call(&S, &q, err)) return false;
  hcin r = hc_reader(S.reply.data(), uint32_t(S.reply.size()));
  uint32_t n;
  const char *v = hc_getstr(&r, &n);
  value->assign(v, n);
  return true;
}

// An expression that fails shows its error in place of a value and the others still print, as a
// name may exist at one stop and not at the next.
void showdisplays() {
  for (size_t i = 0; i < displays.size(); i++) {
    std::string v, err;
    if (evalprint(displays[i], &v, &err))
      say("%zu: %s = %s\n", i + 1, displays[i].c_str(), v.c_str());
    else
      say("%zu: %s: %s\n", i + 1, displays[i].c_str(), err.c_str());
  }
}

void onstopped(dbgsession *s) {
  // This must come before showdisplays, which evaluates in frame cur; a number left from the last
  // stop could name another frame.
  cur = 0;
  const dbgstop &a = s->at;
  if (a.why == HC_WHY_ERROR)
    say("stopped at %s:%u: error: %s\n", a.file.c_str(), a.line, a.text.c_str());
  else if (a.why == HC_WHY_BREAK)
    say("stopped at %s:%u (breakpoint %u)\n", a.file.c_str(), a.line, a.bp);
  else
    say("stopped at %s:%u\n", a.file.c_str(), a.line);
  // This asks the program from inside the pump that reported the stop: dbg_call pumps again until
  // each answer is in. It works because S.stopped is set and the packet's fields are copied to
  // S.at before this callback.
  showdisplays();
  prompt();
}

void onoutput(dbgsession *, int stream, const char *p, size_t n) {
  FILE *f = stream == 2 ? stderr : stdout;
  fwrite(p, 1, n, f);
  fflush(f);
}

void onlog(dbgsession *, const std::string &line) { say("%s\n", line.c_str()); }

void onexited(dbgsession *s) {
  say("the program ended with status %d\n", s->status);
  prompt();
}

// S.exited is tested before S.started because started stays true after the program ends.
bool needstop() {
  if (S.stopped) return true;
  say(S.exited    ? "the program has ended\n"
      : S.started ? "the script is running (Ctrl-C pauses it)\n"
                  : "the script has not started (run)\n");
  return false;
}

void addbreak(const std::string &arg, bool temp) {
  std::string where = arg, cond;
  // "main.lua:12 if x > 3" splits at 11 into "main.lua:12" and "x > 3", the 4 skipped characters
  // being " if ".
  size_t ifat = arg.find(" if ");
  if (ifat != std::string::npos) {
    where = trim(arg.substr(0, ifat));
    cond = trim(arg.substr(ifat + 4));
  }
  size_t colon = where.rfind(':');
  std::string file = colon == std::string::npos ? "" : dbg_base(where.substr(0, colon));
  std::string line = colon == std::string::npos ? where : where.substr(colon + 1);
  // A bare line number means the file the script is stopped in, or the program's own source when
  // it is not stopped.
  if (file.empty()) file = S.stopped ? S.at.file : dbg_base(S.o->program);
  char *end;
  unsigned long n = strtoul(line.c_str(), &end, 10);
  // *end catches trailing text such as "12x"; "-1" wraps to a huge number and fails the upper
  // bound.
  if (line.empty() || *end || n == 0 || n > 1000000) {
    say("break wants FILE:LINE [if EXPR]\n");
    return;
  }
  std::vector<uint8_t> chunk;
  std::string err;
  // Compiled only to report a bad condition now; the chunk is dropped, and dbg_sendbreaks compiles
  // the text again for each send.
  if (!cond.empty() && !dbg_expr(cond, false, &chunk, &err)) {
    say("%s\n", err.c_str());
    return;
  }
  uint32_t at = dbg_codeline(&S, file, uint32_t(n));
  if (at == 0) {
    say("no code at or after %s:%lu\n", file.c_str(), n);
    return;
  }
  dbgbreak b{S.nextbp++, file, at, temp, cond, "", ""};
  S.breaks.push_back(b);
  say("breakpoint %u at %s:%u%s%s", b.id, file.c_str(), at, cond.empty() ? "" : " if ",
      cond.c_str());
  // When the format is just "\n", the extra argument n is ignored, as printf allows.
  say(at != n ? " (no code at line %lu)\n" : "\n", n);
  // Before the start nothing is sent; dbg_attach sends the whole list then.
  if (S.started) dbg_sendbreaks(&S);
}

void listvars(uint32_t ref) {
  if (!needstop()) return;
  dbg_begin(&S, &q, DBG_VARS);
  // The device values belong to no frame, so frame 0 is sent whatever cur is.
  hc_putu32(&q, ref == DBG_REF_DEVICE ? 0 : uint32_t(cur));
  hc_putu32(&q, ref);
  hc_putu32(&q, 0);
  hc_putu32(&q, 0);
  std::string err;
  if (!dbg_call(&S, &q, &err)) {
    say("%s\n", err.c_str());
    return;
  }
  hcin r = hc_reader(S.reply.data(), uint32_t(S.reply.size()));
  hc_getu32(&r);
  uint32_t n = hc_getu32(&r);
  if (n == 0) say("(none)\n");
  for (uint32_t i = 0; i < n && !r.bad; i++) {
    uint32_t kn, vn, tn;
    const char *k = hc_getstr(&r, &kn);
    const char *v = hc_getstr(&r, &vn);
    // This string and the number after it are not shown, but must be read to reach the next entry.
    hc_getstr(&r, &tn);
    hc_getu32(&r);
    say("%.*s = %.*s\n", int(kn), k, int(vn), v);
  }
}

// The frames, and the number of them.
int backtrace(bool show) {
  dbg_begin(&S, &q, DBG_STACK);
  std::string err;
  if (!dbg_call(&S, &q, &err)) {
    if (show) say("%s\n", err.c_str());
    return 0;
  }
  hcin r = hc_reader(S.reply.data(), uint32_t(S.reply.size()));
  uint32_t n = hc_getu32(&r);
  // Without show the entries are left unread; the count before them is all that `frame` needs for
  // its range check.
  for (uint32_t i = 0; i < n && !r.bad && show; i++) {
    uint32_t a, b;
    const char *name = hc_getstr(&r, &a);
    const char *file = hc_getstr(&r, &b);
    uint32_t line = hc_getu32(&r);
    if (b)
      say("%c#%u  %.*s at %.*s:%u\n", int(i) == cur ? '*' : ' ', i, int(a), name, int(b), file,
          line);
    else
      say("%c#%u  %.*s\n", int(i) == cur ? '*' : ' ', i, int(a), name);
  }
  return int(n);
}

bool startreq = false;  // `run` with a front end: it starts the program

// Before the start, op is not used: `step` or `next` as a first command starts the program just as
// `run` does. A failed start ends the prompt.
void go(uint8_t op) {
  if (banded && S.exited) {
    again = true;
    return;
  }
  if (!S.started && !S.o->headless) {
    startreq = true;
    return;
  }
  if (!S.started) {
    if (dbg_start(&S) != 0) quit = true;
    return;
  }
  if (needstop()) dbg_go(&S, op);
}

void command(const std::string &line) {
  std::string l = trim(line);
  size_t sp = l.find(' ');
  std::string cmd = l.substr(0, sp), arg = sp == std::string::npos ? "" : trim(l.substr(sp + 1));
  auto is = [&](const char *a, const char *b = nullptr) { return cmd == a || (b && cmd == b); };
  if (cmd.empty()) return;
  if (is("help", "h")) {
    say("%s", helptext);
  } else if (is("quit", "q")) {
    quit = true;
  } else if (is("break", "b")) {
    addbreak(arg, false);
  } else if (is("tbreak")) {
    addbreak(arg, true);
  } else if (is("delete", "d")) {
    if (arg.empty()) S.breaks.clear();
    // Going from the end keeps the indexes still to be visited valid after an erase. Numbers are
    // compared as text, so "03" does not match 3.
    for (size_t i = S.breaks.size(); i-- > 0;)
      if (std::to_string(S.breaks[i].id) == arg) S.breaks.erase(S.breaks.begin() + long(i));
    if (S.started) dbg_sendbreaks(&S);
  } else if ((is("info", "i") && (arg == "breakpoints" || arg == "b")) || is("ib")) {
    if (S.breaks.empty()) say("no breakpoints\n");
    for (const dbgbreak &b : S.breaks)
      say("%u  %s:%u%s%s%s\n", b.id, b.file.c_str(), b.line, b.temp ? " (once)" : "",
          b.cond.empty() ? "" : " if ", b.cond.c_str());
  } else if (is("info", "i") && arg == "device") {
    listvars(DBG_REF_DEVICE);
    if (S.stopped) say("keys down = %s\n", dbg_keysdown(&S).c_str());
  } else if (is("run", "r") || is("continue", "c")) {
    go(DBG_CONTINUE);
  } else if (is("step", "s")) {
    go(DBG_STEP);
  } else if (is("next", "n")) {
    go(DBG_NEXT);
  } else if (is("finish", "fin")) {
    go(DBG_FINISH);
  } else if (is("until", "u")) {
    if (!needstop()) return;
    // The session deletes this breakpoint when it stops there; if something else stops the script
    // first, it stays in the list.
    addbreak(S.at.file + ":" + arg, true);
    dbg_go(&S, DBG_CONTINUE);
  } else if (is("bt", "where") || is("backtrace")) {
    if (needstop()) backtrace(true);
  } else if (is("frame", "f") || is("up") || is("down")) {
    if (!needstop()) return;
    int n = backtrace(false);
    // With 3 frames and cur at 2, `up` gives 3 and is refused. `frame` without a number goes to 0,
    // as atoi gives 0 for an empty string.
    int to = is("up") ? cur + 1 : is("down") ? cur - 1 : atoi(arg.c_str());
    if (to < 0 || to >= n) {
      say("no frame %d\n", to);
      return;
    }
    cur = to;
    backtrace(true);
  } else if (is("locals")) {
    listvars(DBG_REF_LOCALS);
  } else if (is("upvalues")) {
    listvars(DBG_REF_UPVALUES);
  } else if (is("globals")) {
    listvars(DBG_REF_GLOBALS);
  } else if (is("print", "p") || is("display")) {
    if (is("display") && arg.empty()) return showdisplays();
    // Added before the stop check, so a display can be set up before `run`.
    if (is("display")) displays.push_back(arg);
    if (!needstop()) return;
    std::string v, err;
    if (evalprint(arg, &v, &err))
      say("%s\n", v.c_str());
    else
      say("%s\n", err.c_str());
  } else if (is("set")) {
    if (!needstop()) return;
    std::vector<uint8_t> chunk;
    std::string err;
    if (arg.find('=') == std::string::npos || !dbg_compile(arg, &chunk, &err)) {
      // Without a '=' the compiler is never called and err is still empty, which selects the usage
      // text.
      say("%s\n", err.empty() ? "set wants VAR = EXPR" : err.c_str());
      return;
    }
    dbg_begin(&S, &q, DBG_EVAL);
    hc_putu32(&q, uint32_t(cur));
    hc_putstr(&q, chunk.data(), chunk.size());
    if (!dbg_call(&S, &q, &err)) say("%s\n", err.c_str());
  } else {
    say("unknown command '%s' (help)\n", cmd.c_str());
  }
}

// A start that was asked for but has not happened counts as running, so lines typed after `run`
// wait for the first stop or the end.
bool running() { return (startreq && !S.started) || (S.started && !S.exited && !S.stopped); }

void readlines() { ineof = !dbg_readin(&inbuf); }

// The lines typed so far, while the script is not running (typed ahead,
// they wait for the next stop).
void runlines() {
  size_t eol;
  while (!quit && !running() && (eol = inbuf.find('\n')) != std::string::npos) {
    std::string line = inbuf.substr(0, eol);
    inbuf.erase(0, eol + 1);
    command(line);
    // No prompt when the command set the script going: onstopped or onexited prints the next one.
    if (!quit && !running()) prompt();
  }
}

// Ctrl-C on the terminal: a pause.
void catchint() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onint;
  sigemptyset(&sa.sa_mask);
  // Restarts interrupted reads and writes, but poll still returns early on a signal, so body's
  // loop gets to takeint at once.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigprocmask(SIG_UNBLOCK, &s, nullptr);
}

// A Ctrl-C that came: a pause while the script runs.
void takeint() {
  char c;
  if (read(sigpipe[0], &c, 1) != 1) return;
  if (S.started && !S.exited && !S.stopped) {
    dbg_pause(&S);
    return;
  }
  say("\n(quit ends pixdev debug)\n");
  prompt();
}

// ---- with a front end: the session at each of its polls --------------------------

bool caught = false;

// The front end starts the program, so this only attaches. Attaching again clears stopped and
// exited and sends the breakpoints anew, so they last into another run.
void win_start() { dbg_attach(&S); }

// True when the run is to end (quit, the end of standard input): the
// front end then ends as at its own quit, and pixdev with the program's
// status, 143 when it had not ended.
bool win_poll() {
  if (!caught) {
    catchint();  // over the front end's own handler, which would end the run
    caught = true;
  }
  pollfd pf = {0, POLLIN, 0};
  if (!banded && !ineof && poll(&pf, 1, 0) > 0) readlines();  // the view's, when banded
  dbg_pump(&S, 0);
  // S.pid is not set when the front end starts the program, so the session can't reap it; the end
  // is read from the shared page instead.
  if (S.started && !S.exited && S.hw->state == PROG_EXITED) {
    S.status = S.hw->status;
    S.exited = true;
    S.stopped = false;
    onexited(&S);
  }
  takeint();
  runlines();
  bool end = quit || ineof;
  // Cleared so that an end is reported once.
  quit = ineof = false;
  return end;
}

const char *win_note() { return dbg_note(&S); }

// ---- in the terminal view: the prompt below the panel ------------------------------

int band_active(void *) { return !running(); }

int band_line(void *, const char *text) {
  inbuf += text;
  inbuf += '\n';
  runlines();
  int r = quit ? FRONT_PROMPT_QUIT : again ? FRONT_PROMPT_AGAIN : 0;
  quit = again = false;
  return r;
}

void band_interrupt(void *) { dbg_pause(&S); }

void band_shown(void *, int on) {
  fflush(stdout);
  banded = on != 0;
}

// Text beyond n waits for the next call: 300 bytes taken 128 at a time come as 128, 128 and 44,
// then 0.
size_t band_output(void *, char *buf, size_t n) {
  size_t k = band.size() < n ? band.size() : n;
  memcpy(buf, band.data(), k);
  band.erase(0, k);
  return k;
}

const frontprompt bandprompt = {nullptr,        "(pixdev) ", band_active, band_line,
                                band_interrupt, band_shown,  band_output};

const runcompanion companion = {win_start, win_poll, win_note, &bandprompt};

int body(const runopts &o, const launch &l, hwpage *hw, int nkeys) {
  if (dbg_options(o) != 0) return PIXDEV_USAGE;
  dbg_init(&S, o, l, hw, {onstopped, onoutput, onlog, onexited});
  const char *slash = strrchr(o.program, '/');
  if (slash) S.root.assign(o.program, size_t(slash - o.program));
  if (pipe2(sigpipe, O_CLOEXEC | O_NONBLOCK) == 0) catchint();
  say("pixdev debug: %s (help lists the commands; run starts it)\n", o.program);
  prompt();
  for (;;) {
    runlines();
    // The end of input does not cut off a running script: with commands from a pipe, the loop goes
    // on until the script stops or ends and the remaining lines have run.
    if (quit || startreq || (ineof && !running())) break;
    // At its end standard input stays readable, so it is left out of the wait; otherwise the loop
    // would spin.
    if (dbg_pump(&S, -1, ineof ? -1 : 0)) readlines();
    takeint();
  }
  if (startreq && !quit) {
    run_companion = &companion;
    return run_interactive(o, l, hw, nkeys);
  }
  // Does nothing if the program never started or has ended; otherwise it waits for the end, which
  // sets the S.status returned below.
  dbg_kill(&S);
  if (!S.started) return 0;
  return S.status;
}

}  // namespace

int prompt_main(int argc, char **argv) { return run_command(argc, argv, body); }
