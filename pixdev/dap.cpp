// dap.cpp: `pixdev debug --dap`: the Debug Adapter Protocol on standard
// input and output.
//
// Messages are framed by "Content-Length: N" headers. The program starts
// at configurationDone, with the breakpoints set until then; its standard
// output and error become output events, so nothing but the protocol is
// written on pixdev's standard output.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pixdev/debug.h"
#include "pixdev/pixdev.h"
#include "pixdev/json.h"
#include "platform/hostchan.h"

namespace {

// One session for the whole process. The request handlers, the callbacks given to dbg_init and the
// window's companion functions all work on S, and the requests to the program are built one after
// another in q.
dbgsession S;
std::string inbuf;
bool ineof = false;
double seq = 1;
// Kept because launch is answered late: by body once the run is prepared, or by dap_main when
// preparing it failed.
jvalue launchreq;
bool done = false;
// Set by onexited. The paths that may find the run already reported test it first, so that the
// client is not told of the same end twice.
bool toldexit = false;
hcout q;

int proto = 1;                 // where the protocol goes: pixdev's standard output as it was
int stdoutpipe[2] = {-1, -1};  // pixdev's standard output now, read into output events
bool windowed = false;         // the program runs in the window, started by the front end
bool startreq = false;         // configurationDone came: the front end is to start it

constexpr uint32_t SCOPEREF = 1000000;  // refs of scopes: SCOPEREF + frame * 4 + scope - 1

void sendmsg(jvalue m) {
  m.set("seq", jnum(seq++));
  std::string body = json_write(m);
  std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::string all = head + body;
  // write may take only part of a long message, so the loop goes on from where it stopped.
  size_t at = 0;
  while (at < all.size()) {
    ssize_t w = write(proto, all.data() + at, all.size() - at);
    if (w <= 0) return;
    at += size_t(w);
  }
}

void respond(const jvalue &rq, bool ok, jvalue body = jobj(), const std::string &msg = "") {
  jvalue m = jobj();
  m.set("type", jstr("response"));
  // The client pairs a response with its request by this number, since events may come in between.
  m.set("request_seq", jnum(rq["seq"].num()));
  m.set("success", jbool(ok));
  m.set("command", jstr(rq["command"].str()));
  if (!ok) m.set("message", jstr(msg));
  m.set("body", body);
  sendmsg(m);
}

void event(const char *name, jvalue body = jobj()) {
  jvalue m = jobj();
  m.set("type", jstr("event"));
  m.set("event", jstr(name));
  m.set("body", body);
  sendmsg(m);
}

// One whole message from inbuf, if one is there.
bool takemsg(jvalue *m) {
  // False leaves an incomplete message in inbuf for the next read to complete. Frames without a
  // usable length or with a body that is not JSON are dropped, and the search goes on. For
  // "Content-Length: 2", a blank line and "{}", end is 17, the body begins at 21 and 23 bytes are
  // needed.
  for (;;) {
    size_t end = inbuf.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t len = 0;
    bool have = false;
    size_t at = 0;
    while (at < end) {
      size_t eol = inbuf.find("\r\n", at);
      if (eol == std::string::npos || eol > end) eol = end;
      std::string line = inbuf.substr(at, eol - at);
      if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
        len = size_t(strtoul(line.c_str() + 15, nullptr, 10));
        // A length above 64 MiB counts as none, so the adapter never waits for or collects such a
        // body.
        have = len <= (64u << 20);
      }
      at = eol + 2;
    }
    if (!have) {
      inbuf.erase(0, end + 4);  // a header without a length: skipped
      continue;
    }
    if (inbuf.size() < end + 4 + len) return false;
    bool ok = json_read(inbuf.data() + end + 4, len, m);
    // Removed before the parse result is looked at; otherwise a body that does not parse would be
    // found again forever.
    inbuf.erase(0, end + 4 + len);
    if (ok) return true;
  }
}

// A false result marks the end of the client's input. The flag ends dap_main's loop before launch;
// afterwards step acts on it once the buffered requests are handled.
void readin() { ineof = !dbg_readin(&inbuf); }

const char *reason(uint8_t why) {
  switch (why) {
    case HC_WHY_BREAK:
      return "breakpoint";
    case HC_WHY_STEP:
      return "step";
    case HC_WHY_PAUSE:
      return "pause";
    case HC_WHY_ERROR:
      return "exception";
    default:
      return "entry";
  }
}

void onstopped(dbgsession *s) {
  jvalue b = jobj();
  b.set("reason", jstr(reason(s->at.why)));
  b.set("threadId", jnum(1));
  b.set("allThreadsStopped", jbool(true));
  if (s->at.why == HC_WHY_ERROR) {
    b.set("description", jstr("error"));
    b.set("text", jstr(s->at.text));
  }
  if (s->at.why == HC_WHY_BREAK) {
    // The client matches these numbers with the ids that setbreakpoints handed out.
    jvalue ids = jarr();
    ids.a.push_back(jnum(s->at.bp));
    b.set("hitBreakpointIds", ids);
  }
  event("stopped", b);
}

void onoutput(dbgsession *, int stream, const char *p, size_t n) {
  jvalue b = jobj();
  b.set("category", jstr(stream == 2 ? "stderr" : "stdout"));
  b.set("output", jstr(std::string(p, n)));
  event("output", b);
}

void onlog(dbgsession *, const std::string &line) {
  jvalue b = jobj();
  b.set("category", jstr("console"));
  b.set("output", jstr(line + "\n"));
  event("output", b);
}

void onexited(dbgsession *s) {
  // The code comes from s->status, so a caller that ends the run must set it first, as win_poll
  // and body do.
  jvalue b = jobj();
  b.set("exitCode", jnum(s->status));
  event("exited", b);
  event("terminated");
  toldexit = true;
}

// ---- requests ------------------------------------------------------------------

jvalue capabilities() {
  jvalue c = jobj();
  for (const char *k : {"supportsConfigurationDoneRequest", "supportsConditionalBreakpoints",
                        "supportsHitConditionalBreakpoints", "supportsLogPoints",
                        "supportsSetVariable", "supportsTerminateRequest"})
    c.set(k, jbool(true));
  jvalue f = jobj();
  // The client sends this name back in setExceptionBreakpoints, where handle looks for the same
  // word. The default makes stopping on errors the initial choice.
  f.set("filter", jstr("error"));
  f.set("label", jstr("Uncaught errors"));
  f.set("default", jbool(true));
  jvalue fs = jarr();
  fs.a.push_back(f);
  c.set("exceptionBreakpointFilters", fs);
  return c;
}

void setbreakpoints(const jvalue &rq) {
  const jvalue &a = rq["arguments"];
  std::string file = a["source"]["path"].str();
  if (file.empty()) file = a["source"]["name"].str();
  file = dbg_base(file);
  // A request carries the full set for one source, so the file's earlier breakpoints go first.
  // Running from the end keeps the indexes still to be visited valid after an erase.
  for (size_t i = S.breaks.size(); i-- > 0;)
    if (S.breaks[i].file == file) S.breaks.erase(S.breaks.begin() + long(i));
  jvalue out = jarr();
  for (const jvalue &b : a["breakpoints"].a) {
    // A refused breakpoint uses up an id too, so no id is given out twice.
    dbgbreak x{S.nextbp++,
               file,
               uint32_t(b["line"].num()),
               false,
               b["condition"].str(),
               b["hitCondition"].str(),
               b["logMessage"].str()};
    std::vector<uint8_t> chunk;
    std::string err;
    // The condition is compiled only to report a syntax error now; the chunk is dropped and the
    // text stays in x.cond.
    bool ok = x.cond.empty() || dbg_expr(x.cond, false, &chunk, &err);
    // On a line without code, the breakpoint moves to the next one with.
    uint32_t at = dbg_codeline(&S, file, x.line);
    if (ok && at == 0) {
      ok = false;
      err = "no code at or after line " + std::to_string(x.line);
    }
    if (at) x.line = at;
    jvalue r = jobj();
    r.set("id", jnum(x.id));
    r.set("verified", jbool(ok));
    r.set("line", jnum(x.line));
    if (!ok) r.set("message", jstr(err));
    // Refused breakpoints are listed as well, because the client matches the answers to its
    // request by position. Only verified ones enter S.breaks.
    out.a.push_back(r);
    if (ok) S.breaks.push_back(x);
  }
  // Before the start, the set just waits in S.breaks.
  if (S.started) dbg_sendbreaks(&S);
  jvalue body = jobj();
  body.set("breakpoints", out);
  respond(rq, true, body);
}

void stacktrace(const jvalue &rq) {
  std::string err;
  dbg_begin(&S, &q, DBG_STACK);
  if (!dbg_call(&S, &q, &err)) return respond(rq, false, jobj(), err);
  hcin r = hc_reader(S.reply.data(), uint32_t(S.reply.size()));
  uint32_t n = hc_getu32(&r);
  size_t from = size_t(rq["arguments"]["startFrame"].num());
  size_t levels = size_t(rq["arguments"]["levels"].num());
  jvalue frames = jarr();
  // Each frame's name, file and line must be read even when the frame is not wanted, since the
  // strings vary in length and the next frame begins where they end. A short reply sets r.bad and
  // ends the loop.
  for (uint32_t i = 0; i < n && !r.bad; i++) {
    uint32_t k;
    const char *p = hc_getstr(&r, &k);
    std::string name(p, k);
    p = hc_getstr(&r, &k);
    std::string file(p, k);
    uint32_t line = hc_getu32(&r);
    // startFrame 2 with levels 3 keeps frames 2, 3 and 4; levels 0 means no limit.
    if (i < from || (levels && i >= from + levels)) continue;
    jvalue f = jobj();
    // The id is the frame's index in the full stack, not in the part sent. scopes and evaluate get
    // it back as frameId.
    f.set("id", jnum(i));
    f.set("name", jstr(name));
    if (!file.empty()) {
      jvalue src = jobj();
      src.set("name", jstr(file));
      std::string path = dbg_path(&S, file);
      if (!path.empty()) src.set("path", jstr(path));
      f.set("source", src);
    }
    f.set("line", jnum(line));
    f.set("column", jnum(file.empty() ? 0 : 1));
    frames.a.push_back(f);
  }
  jvalue body = jobj();
  body.set("stackFrames", frames);
  // The full count, not the number sent, so that the client knows whether to ask for more.
  body.set("totalFrames", jnum(n));
  respond(rq, true, body);
}

void scopes(const jvalue &rq) {
  uint32_t frame = uint32_t(rq["arguments"]["frameId"].num());
  jvalue list = jarr();
  const char *names[] = {"Locals", "Upvalues", "Globals", "Device"};
  // The order of the names is tied to unref, which turns k back into a ref by adding
  // DBG_REF_LOCALS. Reordering them would show one scope's variables under another's name.
  for (uint32_t k = 0; k < 4; k++) {
    jvalue s = jobj();
    s.set("name", jstr(names[k]));
    s.set("variablesReference", jnum(SCOPEREF + frame * 4 + k));
    // Marking the globals as expensive asks the client not to fetch them until the user opens
    // them.
    s.set("expensive", jbool(k == 2));
    list.a.push_back(s);
  }
  jvalue body = jobj();
  body.set("scopes", list);
  respond(rq, true, body);
}

// A DAP reference as the program's frame and ref.
void unref(double v, uint32_t *frame, uint32_t *ref) {
  // Numbers below SCOPEREF are the program's own refs and pass unchanged with frame 0. 1000009 is
  // 9 above it: frame 9 / 4 = 2 and ref 9 % 4 = 1 past DBG_REF_LOCALS, the upvalues of frame 2.
  uint32_t r = uint32_t(v);
  *frame = 0;
  *ref = r;
  if (r >= SCOPEREF) {
    *frame = (r - SCOPEREF) / 4;
    *ref = (r - SCOPEREF) % 4 + DBG_REF_LOCALS;
  }
}

// Value, type and ref fields of a reply into v.
void valuefields(hcin *r, jvalue *v, const char *valuekey) {
  // Reading moves the reader on, so the fields must be taken in this order, and variables must
  // take the name before calling. The strings come with a length and are copied by it, not up to a
  // zero byte.
  uint32_t k;
  const char *p = hc_getstr(r, &k);
  v->set(valuekey, jstr(std::string(p, k)));
  p = hc_getstr(r, &k);
  v->set("type", jstr(std::string(p, k)));
  v->set("variablesReference", jnum(hc_getu32(r)));
}

void variables(const jvalue &rq) {
  const jvalue &a = rq["arguments"];
  uint32_t frame, ref;
  unref(a["variablesReference"].num(), &frame, &ref);
  dbg_begin(&S, &q, DBG_VARS);
  hc_putu32(&q, frame);
  hc_putu32(&q, ref);
  hc_putu32(&q, uint32_t(a["start"].num()));
  hc_putu32(&q, uint32_t(a["count"].num()));
  std::string err;
  if (!dbg_call(&S, &q, &err)) return respond(rq, false, jobj(), err);
  hcin r = hc_reader(S.reply.data(), uint32_t(S.reply.size()));
  hc_getu32(&r);  // the total
  uint32_t n = hc_getu32(&r);
  jvalue list = jarr();
  for (uint32_t i = 0; i < n && !r.bad; i++) {
    jvalue v = jobj();
    uint32_t k;
    const char *p = hc_getstr(&r, &k);
    v.set("name", jstr(std::string(p, k)));
    valuefields(&r, &v, "value");
    list.a.push_back(v);
  }
  if (ref == DBG_REF_DEVICE) {  // what pixdev itself knows of the device
    jvalue v = jobj();
    v.set("name", jstr("keys down"));
    v.set("value", jstr(dbg_keysdown(&S)));
    v.set("type", jstr("string"));
    // Reference 0 tells the client that there is nothing to expand.
    v.set("variablesReference", jnum(0));
    list.a.push_back(v);
  }
  jvalue body = jobj();
  body.set("variables", list);
  respond(rq, true, body);
}

void evaluate(const jvalue &rq) {
  const jvalue &a = rq["arguments"];
  std::vector<uint8_t> chunk;
  std::string err;
  // The expression is compiled here, so a syntax error is answered without a call to the program.
  if (!dbg_expr(a["expression"].str(), a["context"].str() == "repl", &chunk, &err))
    return respond(rq, false, jobj(), err);
  dbg_begin(&S, &q, DBG_EVAL);
  // Stack frame ids are plain indexes, so this one needs no unref.
  hc_putu32(&q, uint32_t(a["frameId"].num()));
  hc_putstr(&q, chunk.data(), chunk.size());
  if (!dbg_call(&S, &q, &err)) return respond(rq, false, jobj(), err);
  hcin r = hc_reader(S.reply.data(), uint32_t(S.reply.size()));
  jvalue body = jobj();
  valuefields(&r, &body, "result");
  respond(rq, true, body);
}

void setvariable(const jvalue &rq) {
  const jvalue &a = rq["arguments"];
  uint32_t frame, ref;
  unref(a["variablesReference"].num(), &frame, &ref);
  std::vector<uint8_t> chunk;
  std::string err;
  // The new value is compiled as an expression, like one to evaluate. The answer carries the value
  // the program reports, not the text typed.
  if (!dbg_expr(a["value"].str(), false, &chunk, &err)) return respond(rq, false, jobj(), err);
  dbg_begin(&S, &q, DBG_SETREF);
  hc_putu32(&q, frame);
  hc_putu32(&q, ref);
  hc_putcstr(&q, a["name"].str().c_str());
  hc_putstr(&q, chunk.data(), chunk.size());
  if (!dbg_call(&S, &q, &err)) return respond(rq, false, jobj(), err);
  hcin r = hc_reader(S.reply.data(), uint32_t(S.reply.size()));
  jvalue body = jobj();
  valuefields(&r, &body, "value");
  respond(rq, true, body);
}

void handle(const jvalue &rq) {
  const std::string &c = rq["command"].str();
  if (c == "setBreakpoints") return setbreakpoints(rq);
  if (c == "setExceptionBreakpoints") {
    // The list replaces the earlier choice, so a request without "error" turns stopping on errors
    // off.
    S.stoperr = false;
    for (const jvalue &f : rq["arguments"]["filters"].a)
      if (f.str() == "error") S.stoperr = true;
    return respond(rq, true);
  }
  if (c == "configurationDone") {
    // Answered before the start, so the response precedes the events of the run.
    respond(rq, true);
    if (windowed) {
      // The window cannot be started from inside a request: body leaves its loop on this flag and
      // calls run_interactive, whose polls then serve the requests.
      startreq = true;
      return;
    }
    if (!S.started && dbg_start(&S) != 0) {
      // A failed start is reported as a run that ended with status 1, so the client sees an
      // ordinary end.
      S.status = 1;
      S.exited = true;
      onexited(&S);
    }
    return;
  }
  if (c == "threads") {
    jvalue t = jobj();
    t.set("id", jnum(1));
    t.set("name", jstr("script"));
    jvalue list = jarr();
    list.a.push_back(t);
    jvalue body = jobj();
    body.set("threads", list);
    return respond(rq, true, body);
  }
  if (c == "stackTrace") return stacktrace(rq);
  if (c == "scopes") return scopes(rq);
  if (c == "variables") return variables(rq);
  if (c == "evaluate") return evaluate(rq);
  if (c == "setVariable") return setvariable(rq);
  struct {
    const char *name;
    uint8_t op;
  } const goes[] = {{"continue", DBG_CONTINUE},
                    {"next", DBG_NEXT},
                    {"stepIn", DBG_STEP},
                    {"stepOut", DBG_FINISH}};
  for (const auto &g : goes)
    if (c == g.name) {
      if (!S.stopped) return respond(rq, false, jobj(), "the script is not stopped");
      jvalue body = jobj();
      if (g.op == DBG_CONTINUE) body.set("allThreadsContinued", jbool(true));
      // Answered before dbg_go, so that the stop which follows cannot reach the client ahead of
      // the response.
      respond(rq, true, body);
      return dbg_go(&S, g.op);
    }
  if (c == "pause") {
    dbg_pause(&S);
    return respond(rq, true);
  }
  if ((c == "disconnect" || c == "terminate") && windowed && S.started) {
    respond(rq, true);
    // Set before the signal is raised. After terminate it stays false, and the session goes on
    // until disconnect or the end of input.
    done = c == "disconnect";
    raise(SIGTERM);  // the front end's way to end the run; exited follows it
    return;
  }
  // Reached without a window or before its program started: the run is killed directly, and exited
  // is sent here unless the client has had it.
  if (c == "disconnect" || c == "terminate") {
    dbg_kill(&S);
    respond(rq, true);
    if (!toldexit) onexited(&S);
    if (c == "disconnect") done = true;
    return;
  }
  if (c == "initialize") return respond(rq, true, capabilities());
  respond(rq, false, jobj(), "unsupported request: " + c);
}

// What pixdev itself wrote on its standard output (the window passes the
// device's output there), as output events.
void drainstdout() {
  char buf[4096];
  ssize_t n;
  // The pipe does not block, so read fails once it is empty and the loop ends instead of waiting.
  while (stdoutpipe[0] >= 0 && (n = read(stdoutpipe[0], buf, sizeof buf)) > 0)
    onoutput(&S, 1, buf, size_t(n));
}

// The requests that came, and what the program said.
void step(int ms) {
  jvalue m;
  // Messages already in inbuf go first: dbg_pump watches for new input and would not notice a
  // request that arrived together with the last one.
  while (!done && takemsg(&m))
    if (m["type"].str() == "request") handle(m);
  if (done) return;
  // Tested only after the buffered requests, so those sent just before the client closed its end
  // are still answered. With the client gone, the run is ended too.
  if (ineof) {
    if (windowed && S.started) raise(SIGTERM);
    dbg_kill(&S);
    done = true;
    return;
  }
  if (dbg_pump(&S, ms, 0)) readin();
  drainstdout();
}

// ---- with a front end: the adapter at each of its polls ----------------------------

void win_start() { dbg_attach(&S); }

// The adapter ends the run by a stop signal (disconnect, terminate), whose
// status the client is told, never by the poll.
bool win_poll() {
  step(0);
  // The poll repeats after the program has ended; toldexit lets only the first one report it. The
  // status is copied first because onexited sends S.status.
  if (S.started && !toldexit && S.hw->state == PROG_EXITED) {
    S.status = S.hw->status;
    S.exited = true;
    onexited(&S);
  }
  return false;
}

const char *win_note() { return dbg_note(&S); }

const runcompanion companion = {win_start, win_poll, win_note, nullptr};

// The run under the adapter, once run_command has prepared it.
int body(const runopts &o, const launch &l, hwpage *hw, int nkeys) {
  // On a usage error launch is still unanswered; dap_main sends the refusal, taking a null S.o as
  // the sign.
  if (dbg_options(o) != 0) return PIXDEV_USAGE;
  dbg_init(&S, o, l, hw, {onstopped, onoutput, onlog, onexited});
  windowed = !o.headless;
  // The initialized event invites the client to send its breakpoints and then configurationDone.
  // It must follow dbg_init, since setbreakpoints looks up code lines in the session.
  respond(launchreq, true);
  event("initialized");
  while (!done && !startreq) step(windowed ? 50 : -1);
  // Reached with startreq set only for a windowed run; without a window, the loop above serves the
  // whole session. run_companion must be set before run_interactive, which calls win_poll for the
  // requests.
  if (startreq && !done) {
    run_companion = &companion;
    S.status = run_interactive(o, l, hw, nkeys);
    // What is left in the pipe goes out before exited, so no output follows the report of the end.
    drainstdout();
    if (!toldexit) onexited(&S);
    while (!done && !ineof) step(50);  // until disconnect
  }
  return S.status;
}

// The run's command line from the launch request and pixdev's own.
std::vector<std::string> launchargs(int argc, char **argv, const jvalue &a) {
  std::vector<std::string> v = {"debug"};
  const std::string &program = a["program"].str();
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--dap") == 0) continue;
    // With "old.lua" last on the command line and "new.lua" as launch's program, the result is
    // debug --headless new.lua. Without a program in the request, the command line's file stays.
    if (i == argc - 1 && !program.empty() && argv[i][0] != '-') continue;  // launch's FILE instead
    v.push_back(argv[i]);
  }
  // Only an explicit false opens the window; a missing headless means no window.
  if (!(a["headless"].k == jvalue::BOOL && !a["headless"].b)) v.push_back("--headless");
  if (!a["image"].str().empty()) v.insert(v.end(), {"--image", a["image"].str()});
  if (!a["keys"].str().empty()) v.insert(v.end(), {"--keys", a["keys"].str()});
  if (a["noWait"].k == jvalue::BOOL && a["noWait"].b) v.push_back("--no-wait");
  if (a["deviceWaits"].k == jvalue::BOOL && a["deviceWaits"].b) v.push_back("--device-waits");
  for (const jvalue &x : a["args"].a) v.push_back(x.str());
  // The program goes last, where dap_main takes it from args.back() to find the source folder.
  if (!program.empty()) v.push_back(program);
  return v;
}

std::string folderof(const std::string &path) {
  char real[PATH_MAX];
  // realpath fails for a path that does not exist, which gives "". Links are resolved first: the
  // folder is that of the real file, so /src/game/main.lua gives /src/game.
  if (!realpath(path.c_str(), real)) return "";
  std::string r = real;
  size_t k = r.rfind('/');
  return k == std::string::npos ? "" : r.substr(0, k);
}

}  // namespace

int dap_main(int argc, char **argv) {
  // The protocol keeps pixdev's standard output to itself; whatever else
  // pixdev writes there comes through a pipe, as output events.
  proto = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (proto < 0 || pipe2(stdoutpipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    fprintf(stderr, "pixdev debug: cannot set standard output apart\n");
    return 1;
  }
  dup2(stdoutpipe[1], 1);
  // Until launch: initialize, and what comes before it.
  jvalue m;
  while (!ineof) {
    if (!takemsg(&m)) {
      readin();
      continue;
    }
    if (m["type"].str() != "request") continue;
    const std::string &c = m["command"].str();
    if (c == "initialize") {
      respond(m, true, capabilities());
    } else if (c == "launch") {
      launchreq = m;
      std::vector<std::string> args = launchargs(argc, argv, m["arguments"]);
      std::vector<char *> av;
      // These pointers lead into the strings of args, which must stay unchanged until run_command
      // returns. The closing null follows the argv convention and is left out of the count.
      for (std::string &s : args) av.push_back(s.data());
      av.push_back(nullptr);
      const std::string &root = m["arguments"]["sourceRoot"].str();
      S.root = !root.empty() ? root : folderof(args.back());
      int status = run_command(int(av.size() - 1), av.data(), body);
      // body never got as far as dbg_init, so launch is still unanswered. The terminated event
      // then lets the client close the session.
      if (!S.o) {
        respond(launchreq, false, jobj(),
                "the program could not be prepared (status " + std::to_string(status) +
                    "; pixdev's message is on its standard error)");
        event("terminated");
      }
      return status;
    } else if (c == "disconnect") {
      respond(m, true);
      return 0;
    } else {
      respond(m, false, jobj(), "launch first");
    }
  }
  return 0;
}
