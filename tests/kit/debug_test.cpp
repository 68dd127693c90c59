// debug_test.cpp: `pixdev debug`, driven as its users drive it: over the
// Debug Adapter Protocol by a small client written here (pipes, the
// protocol's framing, JSON), and at its prompt in tmux.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pixdev/json.h"
#include "tests/front/frontkit.h"
#include "tests/front/xsession.h"
#include "tests/support/testsupport.h"

namespace {

// Lines: 1 square, 2-3 its body, 6 the loop, 7 the call, 9 a print, 11 an error.
const char script[] =
    "local function square(n)\n"
    "  local r = n * n\n"
    "  return r\n"
    "end\n"
    "local sum = 0\n"
    "for i = 1, 4 do\n"
    "  sum = sum + square(i)\n"
    "end\n"
    "g.print(\"sum \" .. sum .. \"\\n\")\n"
    "local t = nil\n"
    "g.print(t.x)\n";

// The adapter as a client sees it: requests in, responses and events out.
struct client {
  pid_t pid = -1;
  int to = -1, from = -1;
  std::string buf;
  double seq = 1;
  std::vector<jvalue> events;  // every event, in order

  bool start(const std::vector<std::string> &argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char *> av;
      for (const std::string &a : argv) av.push_back(const_cast<char *>(a.c_str()));
      av.push_back(nullptr);
      execv(av[0], av.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = out[0];
    return pid > 0;
  }

  ~client() {
    if (to >= 0) close(to);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (from >= 0) close(from);
  }

  double send(const char *command, jvalue args = jobj()) {
    jvalue m = jobj();
    double s = seq++;
    m.set("seq", jnum(s));
    m.set("type", jstr("request"));
    m.set("command", jstr(command));
    m.set("arguments", args);
    std::string body = json_write(m);
    std::string all = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (write(to, all.data(), all.size()) != ssize_t(all.size())) return -1;
    return s;
  }

  // The next message within 20 s, or null.
  jvalue next() {
    timespec t0, t;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (;;) {
      size_t end = buf.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t len = size_t(atol(buf.c_str() + strlen("Content-Length: ")));
        if (buf.size() >= end + 4 + len) {
          jvalue m;
          bool ok = json_read(buf.data() + end + 4, len, &m);
          buf.erase(0, end + 4 + len);
          if (ok) return m;
          continue;
        }
      }
      clock_gettime(CLOCK_MONOTONIC, &t);
      if (t.tv_sec - t0.tv_sec > 20) return jnull();
      pollfd pf = {from, POLLIN, 0};
      if (poll(&pf, 1, 1000) <= 0) continue;
      char b[65536];
      ssize_t n = read(from, b, sizeof b);
      if (n <= 0) return jnull();
      buf.append(b, size_t(n));
    }
  }

  // The response to request s (events on the way are kept).
  jvalue response(double s) {
    for (;;) {
      jvalue m = next();
      if (m.k == jvalue::NUL) return m;
      if (m["type"].str() == "event") events.push_back(m);
      if (m["type"].str() == "response" && m["request_seq"].num() == s) return m;
    }
  }

  jvalue call(const char *command, jvalue args = jobj()) { return response(send(command, args)); }

  // The next event named name (one kept already counts, and is used up).
  jvalue await(const char *name) {
    for (size_t i = 0; i < events.size(); i++)
      if (events[i]["event"].str() == name) {
        jvalue e = events[i];
        events.erase(events.begin() + long(i));
        return e;
      }
    for (;;) {
      jvalue m = next();
      if (m.k == jvalue::NUL) return m;
      if (m["type"].str() != "event") continue;
      if (m["event"].str() == name) return m;
      events.push_back(m);
    }
  }

  // Everything the output events carried so far.
  std::string output() const {
    std::string all;
    for (const jvalue &e : events)
      if (e["event"].str() == "output") all += e["body"]["output"].str();
    return all;
  }
};

jvalue obj(std::initializer_list<std::pair<const char *, jvalue>> members) {
  jvalue o = jobj();
  for (const auto &m : members) o.set(m.first, m.second);
  return o;
}

jvalue breakpoints(const std::string &path, std::vector<jvalue> list) {
  jvalue a = jarr();
  a.a = std::move(list);
  return obj({{"source", obj({{"path", jstr(path)}})}, {"breakpoints", a}});
}

// The frames of the stop as (name, line) and the first one's source path.
struct frames {
  std::vector<std::pair<std::string, int>> list;
  std::string path;
};

frames stack(client &c) {
  jvalue r = c.call("stackTrace", obj({{"threadId", jnum(1)}}));
  frames f;
  for (const jvalue &x : r["body"]["stackFrames"].a)
    f.list.emplace_back(x["name"].str(), int(x["line"].num()));
  if (!r["body"]["stackFrames"].a.empty())
    f.path = r["body"]["stackFrames"].a[0]["source"]["path"].str();
  return f;
}

// The variables of frame 0's first scope (Locals) as name -> value.
std::vector<std::pair<std::string, std::string>> locals(client &c, double *ref) {
  jvalue s = c.call("scopes", obj({{"frameId", jnum(0)}}));
  std::vector<std::pair<std::string, std::string>> out;
  if (s["body"]["scopes"].a.empty()) return out;
  EXPECT_EQ(s["body"]["scopes"].a[0]["name"].str(), "Locals");
  *ref = s["body"]["scopes"].a[0]["variablesReference"].num();
  jvalue v = c.call("variables", obj({{"variablesReference", jnum(*ref)}}));
  for (const jvalue &x : v["body"]["variables"].a)
    out.emplace_back(x["name"].str(), x["value"].str());
  return out;
}

// A loop that calls nothing: line 3 runs once a turn.
const char spin[] =
    "local x = 0\n"
    "while true do\n"
    "  x = x + 1\n"
    "end\n";

using namevals = std::vector<std::pair<std::string, std::string>>;
using namelines = std::vector<std::pair<std::string, int>>;

TEST(DebugAdapter, BreakStepsLocalsErrorAndExit) {
  tempdir dir;
  std::string src = dir / "debug.lua";
  ASSERT_TRUE(writefile(src, script));
  client c;
  ASSERT_TRUE(c.start({bin("pixdev"), "debug", "--dap"}));
  jvalue init = c.call("initialize", obj({{"adapterID", jstr("pixdev")}}));
  ASSERT_TRUE(init["success"].b);
  EXPECT_EQ(init["body"]["exceptionBreakpointFilters"].a.at(0)["filter"].str(), "error");
  jvalue launch = c.call("launch", obj({{"program", jstr(src)},
                                        {"image", jstr(dir / "device.img")},
                                        {"noWait", jbool(true)},
                                        {"unknownArgument", jnum(1)}}));
  ASSERT_TRUE(launch["success"].b) << launch["message"].str();
  ASSERT_EQ(c.await("initialized")["event"].str(), "initialized");
  // A breakpoint with a condition in the loop, a log point in the function.
  jvalue set = c.call("setBreakpoints",
                      breakpoints(src, {obj({{"line", jnum(7)}, {"condition", jstr("i == 3")}}),
                                        obj({{"line", jnum(3)}, {"logMessage", jstr("r is {r}")}}),
                                        obj({{"line", jnum(8)}}), obj({{"line", jnum(30)}})}));
  const std::vector<jvalue> &bps = set["body"]["breakpoints"].a;
  ASSERT_EQ(bps.size(), 4u);
  EXPECT_TRUE(bps[0]["verified"].b);
  // The loop's "end" holds no code: its breakpoint moves to line 9; there
  // is none from line 30 on.
  EXPECT_EQ(bps[2]["line"].num(), 9);
  EXPECT_TRUE(bps[2]["verified"].b);
  EXPECT_FALSE(bps[3]["verified"].b);
  c.call("setExceptionBreakpoints", obj({{"filters", jarr()}}));
  jvalue filters = jarr();
  filters.a.push_back(jstr("error"));
  c.call("setExceptionBreakpoints", obj({{"filters", filters}}));
  ASSERT_TRUE(c.call("configurationDone")["success"].b);

  jvalue stop = c.await("stopped");
  EXPECT_EQ(stop["body"]["reason"].str(), "breakpoint");
  frames f = stack(c);
  EXPECT_EQ(f.list, (namelines{{"main chunk", 7}}));
  EXPECT_EQ(f.path, src) << "resolved against the program's folder";
  double ref = 0;
  namevals vars = locals(c, &ref);
  EXPECT_NE(std::find(vars.begin(), vars.end(), std::make_pair(std::string("i"), std::string("3"))),
            vars.end());
  EXPECT_NE(
      std::find(vars.begin(), vars.end(), std::make_pair(std::string("sum"), std::string("5"))),
      vars.end())
      << "1 + 4 before the third call";
  jvalue sv = c.call(
      "setVariable",
      obj({{"variablesReference", jnum(ref)}, {"name", jstr("sum")}, {"value", jstr("100")}}));
  EXPECT_EQ(sv["body"]["value"].str(), "100");
  jvalue ev = c.call("evaluate", obj({{"expression", jstr("sum + i")}, {"frameId", jnum(0)}}));
  EXPECT_EQ(ev["body"]["result"].str(), "103") << "the set reached the script's own local";
  jvalue bad = c.call("evaluate", obj({{"expression", jstr("sum +")}, {"frameId", jnum(0)}}));
  EXPECT_FALSE(bad["success"].b);

  c.call("stepIn", obj({{"threadId", jnum(1)}}));
  EXPECT_EQ(c.await("stopped")["body"]["reason"].str(), "step");
  EXPECT_EQ(stack(c).list, (namelines{{"square", 2}, {"main chunk", 7}}));
  c.call("stepOut", obj({{"threadId", jnum(1)}}));
  EXPECT_EQ(c.await("stopped")["body"]["reason"].str(), "step");
  f = stack(c);
  ASSERT_EQ(f.list.size(), 1u);
  EXPECT_EQ(f.list[0].first, "main chunk");

  // The conditional breakpoint goes, the log point stays; on to the error.
  c.call("setBreakpoints",
         breakpoints(src, {obj({{"line", jnum(3)}, {"logMessage", jstr("r is {r}")}})}));
  c.call("continue", obj({{"threadId", jnum(1)}}));
  stop = c.await("stopped");
  EXPECT_EQ(stop["body"]["reason"].str(), "exception");
  EXPECT_NE(stop["body"]["text"].str().find("debug.lua:11: attempt to index"), std::string::npos)
      << stop["body"]["text"].str();
  EXPECT_EQ(stack(c).list, (namelines{{"main chunk", 11}}));

  c.call("continue", obj({{"threadId", jnum(1)}}));
  jvalue exited = c.await("exited");
  EXPECT_EQ(exited["body"]["exitCode"].num(), 1) << "the script's error, as pixdev run ends";
  EXPECT_EQ(c.await("terminated")["event"].str(), "terminated");
  std::string out = c.output();
  EXPECT_NE(out.find("sum 125\n"), std::string::npos) << out;  // 100 + 9 + 16
  for (const char *line : {"r is 1\n", "r is 4\n", "r is 9\n", "r is 16\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
  EXPECT_NE(out.find("attempt to index"), std::string::npos) << "the device's own message";
  c.call("disconnect");
}

TEST(DebugAdapter, HitCountPauseAndTerminate) {
  tempdir dir;
  std::string src = dir / "spin.lua";
  ASSERT_TRUE(writefile(src,
                        "local n = 0\n"
                        "local function tick() n = n + 1 end\n"
                        "while true do\n"
                        "  tick()\n"
                        "end\n"));
  client c;
  ASSERT_TRUE(c.start({bin("pixdev"), "debug", "--dap", src}));
  c.call("initialize");
  ASSERT_TRUE(c.call("launch",
                     obj({{"image", jstr(dir / "device.img")}, {"noWait", jbool(true)}}))["success"]
                  .b)
      << "the program from pixdev's command line";
  c.call("setBreakpoints",
         breakpoints(src, {obj({{"line", jnum(4)}, {"hitCondition", jstr("5")}})}));
  c.call("configurationDone");
  EXPECT_EQ(c.await("stopped")["body"]["reason"].str(), "breakpoint");
  jvalue ev = c.call("evaluate", obj({{"expression", jstr("n")}, {"frameId", jnum(0)}}));
  EXPECT_EQ(ev["body"]["result"].str(), "4") << "the fifth time at line 4";
  c.call("setBreakpoints", breakpoints(src, {}));
  c.call("continue");
  c.call("pause");
  EXPECT_EQ(c.await("stopped")["body"]["reason"].str(), "pause");
  frames f = stack(c);
  ASSERT_FALSE(f.list.empty());
  EXPECT_TRUE(f.list[0].second >= 2 && f.list[0].second <= 5) << "in the loop or in tick";
  ev = c.call("evaluate", obj({{"expression", jstr("n >= 4")}, {"frameId", jnum(0)}}));
  EXPECT_EQ(ev["body"]["result"].str(), "true");
  c.call("terminate");
  EXPECT_EQ(c.await("exited")["body"]["exitCode"].num(), 143);
  c.call("disconnect");
}

// The source name a chunk carries is the program's to say, not a path to
// follow: one that names no file in the script's folder ("@a/.." here,
// patched into a chunk pixc wrote) gives a frame without a path.
TEST(DebugAdapter, ASourceNameLeadsNowhereElse) {
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "ab.l", "local x = 1\nlocal y = x .. nil\n"));
  runresult r = runprog({bin("pixc"), dir / "ab.l", "-o", dir / "ab.chunk"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string chunk = readfile(dir / "ab.chunk");
  size_t at = chunk.find("@ab.l");
  ASSERT_NE(at, std::string::npos);
  chunk.replace(at, 5, "@a/..");
  ASSERT_TRUE(writefile(dir / "ab.chunk", chunk));
  client c;
  ASSERT_TRUE(c.start({bin("pixdev"), "debug", "--dap"}));
  c.call("initialize");
  ASSERT_TRUE(c.call("launch", obj({{"program", jstr(dir / "ab.chunk")},
                                    {"image", jstr(dir / "device.img")},
                                    {"noWait", jbool(true)}}))["success"]
                  .b);
  c.call("configurationDone");
  ASSERT_EQ(c.await("stopped")["body"]["reason"].str(), "exception");
  jvalue st = c.call("stackTrace", obj({{"threadId", jnum(1)}}));
  ASSERT_FALSE(st["body"]["stackFrames"].a.empty());
  const jvalue &top = st["body"]["stackFrames"].a[0];
  EXPECT_EQ(top["line"].num(), 2);
  EXPECT_FALSE(top["source"].has("path")) << json_write(top);
  c.call("disconnect");
}

// The prompt in tmux, as a user types at it: a conditional breakpoint, a
// read and a set, Ctrl-C in a loop that calls nothing, the frames, the
// device, quit.
TEST(DebugPrompt, BreakPrintSetPauseAndQuitInTmux) {
  if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "spin.lua", spin));
  std::string sock = dir / "tmux.sock";
  auto tmux = [&](const std::string &args) { return shell("tmux -S " + sock + " " + args); };
  auto screen = [&] { return tmux("capture-pane -p -S -100"); };
  auto shows = [&](const std::string &text) {
    return eventually(10000, [&] { return screen().find(text) != std::string::npos; });
  };
  auto type = [&](const std::string &line) {
    tmux("send-keys -l '" + line + "' \\; send-keys Enter");
  };
  // The shell outlives the Ctrl-C that goes to the pane's whole group.
  std::string cmd = "trap : INT; " + bin("pixdev") + " debug --headless --no-wait --image " +
                    (dir / "device.img") + " " + (dir / "spin.lua") + "; echo status $?; sleep 60";
  tmux("new-session -d -x 100 -y 40 \"sh -c '" + cmd + "'\"");
  EXPECT_TRUE(shows("(pixdev)")) << screen();
  type("break spin.lua:3 if x == 5");
  EXPECT_TRUE(shows("breakpoint 1 at spin.lua:3 if x == 5")) << screen();
  type("run");
  EXPECT_TRUE(shows("stopped at spin.lua:3 (breakpoint 1)")) << screen();
  type("print x");
  EXPECT_TRUE(shows("(pixdev) print x\n5\n")) << screen();
  type("set x = 1000");
  type("delete");
  type("continue");
  sleepms(300);  // the line read, the script running again
  tmux("send-keys C-c");
  // The pause is the second stop on the screen: the breakpoint's is still there.
  EXPECT_TRUE(eventually(10000, [&] {
    std::string s = screen();
    size_t first = s.find("stopped at spin.lua:");
    return first != std::string::npos &&
           s.find("stopped at spin.lua:", first + 1) != std::string::npos;
  })) << screen();
  type("print x > 1000");
  EXPECT_TRUE(shows("(pixdev) print x > 1000\ntrue\n")) << screen();
  type("bt");
  EXPECT_TRUE(shows("*#0  main chunk at spin.lua:")) << screen();
  type("info device");
  EXPECT_TRUE(shows("mode = \"direct\"")) << screen();
  type("quit");
  EXPECT_TRUE(shows("status 143")) << screen();
  tmux("kill-server");
}

// pixdev debug in the terminal view, in a tmux pane of 80 x 24 on a server
// of the test's own (its socket in the test's folder); afterwards the shell
// records the exit status and the terminal's settings, and waits. A
// wrapper (a command and its arguments, ending in a space) runs pixdev.
struct debugpane {
  const tempdir &dir;
  std::string sock;

  debugpane(const tempdir &d, const std::string &file, int w = 80, int h = 24,
            const std::string &options = "", const std::string &wrapper = "")
      : dir(d), sock(d / "tmux.sock") {
    std::string sh = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + dir.path +
                     " XDG_CONFIG_HOME=" + (dir / "cfg") + " LC_ALL=C.UTF-8 " + wrapper +
                     bin("pixdev") + " debug " + options + " --image " + (dir / "device.img") +
                     " " + (dir / file) + " 2>" + (dir / "err") + "; echo \\$? >" + (dir / "rc") +
                     "; stty -a >" + (dir / "stty") + "; sleep 60";
    tmux("new-session -d -x " + std::to_string(w) + " -y " + std::to_string(h) + " \"sh -c '" + sh +
         "'\"");
  }
  ~debugpane() { tmux("kill-server 2>&1"); }

  std::string tmux(const std::string &args) { return shell("tmux -S " + sock + " " + args); }
  std::string screen() { return tmux("capture-pane -p"); }
  // Row r of the pane (from 0).
  std::string row(int r) {
    std::string s = screen();
    size_t at = 0;
    for (int i = 0; i < r && at != std::string::npos; i++) {
      at = s.find('\n', at);
      if (at != std::string::npos) at++;
    }
    return at == std::string::npos ? "" : s.substr(at, s.find('\n', at) - at);
  }
  bool shows(const std::string &text) {
    return eventually(10000, [&] { return screen().find(text) != std::string::npos; });
  }
  void type(const std::string &line) { tmux("send-keys -l '" + line + "' \\; send-keys Enter"); }
  // Bytes as a terminal sends them.
  void raw(const std::string &bytes) { tmux("send-keys -H " + hexbytes(bytes)); }
  // pixdev, the pane's shell's child.
  int pixdev() {
    std::string shpid = tmux("display -p '#{pane_pid}'");
    return atoi(shell("pgrep -P " + std::to_string(atoi(shpid.c_str()))).c_str());
  }
  // pixdev's exit status once it ended (-1: it did not), the terminal back
  // in line mode with echo.
  int ended() {
    if (!eventually(10000, [&] { return !readfile(dir / "stty").empty(); })) return -1;
    std::string st = " " + readfile(dir / "stty");
    for (char &c : st)
      if (c == '\n' || c == ';') c = ' ';
    for (const char *flag : {" icanon ", " echo ", " isig ", " icrnl ", " ixon "})
      EXPECT_NE(st.find(flag), std::string::npos) << flag << " in" << st;
    return atoi(readfile(dir / "rc").c_str());
  }
};

// The session of the adapter's test, at the prompt below the panel of the
// terminal view at 80 x 24: the panel's status line says where the script
// stopped, the prompt's line is the last row, and the transcript between.
TEST(DebugTerminal, BreakStepsLocalsErrorAndExitBelowThePanel) {
  if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "debug.lua", script));
  debugpane p(dir, "debug.lua");
  ASSERT_TRUE(p.shows("(pixdev)")) << p.screen();
  p.type("break debug.lua:7 if i == 3");
  ASSERT_TRUE(p.shows("breakpoint 1 at debug.lua:7 if i == 3")) << p.screen();
  p.type("run");
  ASSERT_TRUE(p.shows("stopped at debug.lua:7 (breakpoint 1)")) << p.screen();
  // The Braille panel takes rows 0 to 15; its status line is row 16.
  EXPECT_EQ(p.row(16).rfind("pixdev: PIXVM stopped at debug.lua:7", 0), 0u) << p.screen();
  EXPECT_EQ(p.row(23), "(pixdev)") << p.screen();
  p.type("print i");
  EXPECT_TRUE(p.shows("(pixdev) print i\n3\n")) << p.screen();
  p.type("set sum = 100");
  p.type("print sum + i");
  EXPECT_TRUE(p.shows("(pixdev) print sum + i\n103\n")) << "the set reached the script's local\n"
                                                        << p.screen();
  p.type("step");
  EXPECT_TRUE(p.shows("stopped at debug.lua:2\n")) << p.screen();
  p.type("bt");
  EXPECT_TRUE(p.shows("*#0  square at debug.lua:2\n #1  main chunk at debug.lua:7\n"))
      << p.screen();
  p.type("finish");
  EXPECT_TRUE(p.shows("(pixdev) finish\nstopped at debug.lua:")) << p.screen();
  p.type("bt");
  EXPECT_TRUE(p.shows("(pixdev) bt\n*#0  main chunk at debug.lua:")) << p.screen();
  EXPECT_EQ(p.row(16).rfind("pixdev: PIXVM stopped at debug.lua:", 0), 0u) << p.screen();
  p.type("delete");
  p.type("continue");
  EXPECT_TRUE(p.shows("stopped at debug.lua:11: error: debug.lua:11: attempt to index"))
      << p.screen();
  EXPECT_TRUE(p.shows("sum 125\n")) << "the device's output in the transcript\n" << p.screen();
  p.type("continue");
  EXPECT_TRUE(p.shows("the program ended with status 1")) << p.screen();
  EXPECT_EQ(p.row(16).rfind("pixdev: PIXVM ended, status 1", 0), 0u) << p.screen();
  p.type("quit");
  EXPECT_EQ(p.ended(), 1) << "the script's status\n" << readfile(dir / "err");
  EXPECT_TRUE(p.shows("(pixdev) print sum + i\n103\n")) << "the session left on the screen\n"
                                                        << p.screen();
}

// Keys are the device's while the script runs and the prompt's while it is
// stopped: a key held down (the keyboard protocol's press, never released)
// at a stop reaches no device key, one tapped while it runs is read by the
// script; Ctrl-C pauses it, Ctrl+Q quits.
TEST(DebugTerminal, KeysGoToTheDeviceOnlyWhileItRuns) {
  if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  tempdir dir;
  // Key 5 of the device is row 3, column 2.
  ASSERT_TRUE(writefile(dir / "keys.lua",
                        "local seen = 0\n"
                        "while true do\n"
                        "  if seen == 0 and g.key(3, 2) == 1 then\n"
                        "    seen = 1\n"
                        "    g.print(\"the key came\\n\")\n"
                        "  end\n"
                        "end\n"));
  debugpane p(dir, "keys.lua");
  ASSERT_TRUE(p.shows("(pixdev)")) << p.screen();
  p.type("break keys.lua:3");
  p.type("run");
  ASSERT_TRUE(p.shows("stopped at keys.lua:3 (breakpoint 1)")) << p.screen();
  p.raw("\x1b[?11u");  // as a terminal that speaks the keyboard protocol answers
  p.raw("\x1b[53u");   // 5 pressed, and held
  p.type("info device");
  EXPECT_TRUE(p.shows("keys down = none")) << p.screen();
  p.raw("5");
  EXPECT_TRUE(p.shows("(pixdev) 5")) << "typed at the prompt\n" << p.screen();
  p.raw("\x7f");
  p.type("delete");
  p.type("continue");
  EXPECT_TRUE(p.shows("(the script runs")) << p.screen();
  EXPECT_EQ(p.screen().find("the key came"), std::string::npos) << p.screen();
  p.raw("5");
  EXPECT_TRUE(p.shows("the key came")) << p.screen();
  p.tmux("send-keys C-c");
  // The status line, not the transcript (which still holds the breakpoint's
  // stop): until it says so, typed keys would go to the running device.
  EXPECT_TRUE(p.shows("PIXVM stopped at keys.lua:")) << p.screen();
  p.type("print seen");
  EXPECT_TRUE(p.shows("(pixdev) print seen\n1\n")) << p.screen();
  p.tmux("send-keys C-q");
  EXPECT_EQ(p.ended(), 143) << readfile(dir / "err");
}

// A terminal shorter than the panel and the band's three rows gives up the
// panel's lowest rows, never the status line or the prompt's.
TEST(DebugTerminal, AShortTerminalKeepsThePromptsRows) {
  if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "spin.lua", spin));
  debugpane p(dir, "spin.lua", 70, 12);
  ASSERT_TRUE(p.shows("(pixdev)")) << p.screen();
  p.type("break spin.lua:3");
  p.type("run");
  ASSERT_TRUE(p.shows("stopped at spin.lua:3 (breakpoint 1)")) << p.screen();
  EXPECT_EQ(p.row(9).rfind("pixdev: PIXVM stopped at spin.lua:3", 0), 0u) << p.screen();
  EXPECT_EQ(p.row(10), "stopped at spin.lua:3 (breakpoint 1)") << p.screen();
  EXPECT_EQ(p.row(11), "(pixdev)") << p.screen();
  p.type("quit");
  EXPECT_EQ(p.ended(), 143);
}

// Ctrl+R after an edit that does not compile: nothing starts, and the
// inspector knows nothing of a program. The script changes its heap at
// every tick (device time at 10 times its pace), so the stopped program
// has sent figures since the front end last read the channel; they must
// not come back after the start forgot its state.
TEST(DebugTerminal, TheInspectorForgetsTheStoppedProgram) {
  if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "churn.lua",
                        "local t = {}\n"
                        "while true do\n"
                        "  t[#t + 1] = {}\n"
                        "  if #t > 100 then t = {} end\n"
                        "  g.pixl(1, 1, 1)\n"
                        "end\n"));
  debugpane p(dir, "churn.lua", 100, 40, "--speed 10");
  ASSERT_TRUE(p.shows("(pixdev)")) << p.screen();
  p.type("run");
  ASSERT_TRUE(p.shows("pixdev: PIXVM running")) << p.screen();
  p.tmux("send-keys F3");
  auto heapknown = [&] {
    std::string s = p.screen();
    size_t at = s.find("heap used ");
    return at != std::string::npos && isdigit(uint8_t(s[at + 10]));
  };
  ASSERT_TRUE(eventually(5000, heapknown)) << p.screen();
  ASSERT_TRUE(writefile(dir / "churn.lua", "x = = 1\n"));
  p.tmux("send-keys C-r");
  ASSERT_TRUE(p.shows("pixdev: pixc ended, status 2")) << p.screen();
  sleepms(300);
  std::string s = p.screen();
  EXPECT_NE(s.find("heap used -"), std::string::npos) << s;
  EXPECT_NE(s.find("mode      -"), std::string::npos) << s;
  p.type("quit");
  EXPECT_EQ(p.ended(), 2) << readfile(dir / "err");
}

// A signal while the prompt has the terminal: the program stopped, the
// terminal and pixdev's standard error given back (pixdev's last line
// reaches the file), and the session left on the screen.
TEST(DebugTerminal, ASignalPutsTheTerminalBack) {
  if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "spin.lua", spin));
  debugpane p(dir, "spin.lua");
  ASSERT_TRUE(p.shows("(pixdev)")) << p.screen();
  p.type("break spin.lua:3 if x == 2");
  p.type("run");
  ASSERT_TRUE(p.shows("stopped at spin.lua:3 (breakpoint 1)")) << p.screen();
  int pid = p.pixdev();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(p.ended(), 143);
  EXPECT_NE(readfile(dir / "err").find("pixdev: stopped; the program ended with status 143"),
            std::string::npos)
      << readfile(dir / "err");
  EXPECT_TRUE(p.shows("stopped at spin.lua:3 (breakpoint 1)\n")) << p.screen();
}

// A line the program says after the front end's last look reaches pixdev's
// standard error at the end. Quit comes while the script waits; strace holds
// pixdev's stop request (the kill) back for four seconds, and the script
// says its strict-mode line after two, between that last look and its stop.
// (The leak checker of a sanitizer build does not work under strace.)
TEST(DebugTerminal, ALineSaidAfterTheLastLookIsShown) {
  if (runprog({"sh", "-c", "command -v tmux"}).status != 0) GTEST_SKIP() << "no tmux";
  tempdir dir;
  if (runprog({"strace", "-o", dir / "probe", "true"}).status != 0) GTEST_SKIP() << "no strace";
  ASSERT_TRUE(writefile(dir / "late.lua", "g.wait(100)\ng.letter(1, 1)\nwhile true do end\n"));
  debugpane p(dir, "late.lua", 80, 24, "--strict",
              "ASAN_OPTIONS=detect_leaks=0 strace -o " + (dir / "trace") +
                  " -e trace=kill -e inject=kill:delay_enter=4000000 ");
  ASSERT_TRUE(p.shows("(pixdev)")) << p.screen();
  p.type("run");
  ASSERT_TRUE(p.shows("(the script runs")) << p.screen();
  p.tmux("send-keys C-q");
  EXPECT_EQ(p.ended(), 143) << readfile(dir / "err");
  EXPECT_NE(readfile(dir / "err").find("pixdev: late.lua:2: g.letter: 2 arguments"),
            std::string::npos)
      << readfile(dir / "err");
}

// pixdev debug on dir/FILE beside the window (a private X server), its
// prompt's lines typed into a FIFO, its standard output and error in
// dir/out and dir/err.
struct windowprompt {
  const tempdir &dir;
  int pid = -1, in = -1;

  windowprompt(const tempdir &d, const std::string &file) : dir(d) {
    std::string fifo = dir / "in";
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    std::string cmd = "exec " + bin("pixdev") + " debug --no-wait --image " + (dir / "device.img") +
                      " " + (dir / file) + " <" + fifo;
    // In a sanitizer build the window's libraries (X11, SDL2, D-Bus) keep
    // memory to the end that the leak checker would count against pixdev.
    pid = x_spawn(
        {"/bin/sh", "-c", cmd},
        {"HOME=" + dir.path, "XDG_CONFIG_HOME=" + dir / "cfg", "ASAN_OPTIONS=detect_leaks=0"},
        dir / "out", dir / "err");
    in = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  }
  ~windowprompt() {
    if (in >= 0) close(in);
    if (pid > 0 && x_wait(pid, 0) < 0) x_kill(pid);
  }
  bool type(const std::string &line) {
    std::string l = line + "\n";
    return write(in, l.data(), l.size()) == ssize_t(l.size());
  }
  std::string out() const { return readfile(dir / "out"); }
  std::string err() const { return readfile(dir / "err"); }
  // Its exit status within 10 s (-1: still running).
  int ended() {
    int st = x_wait(pid, 10000);
    if (st >= 0) pid = -1;
    return st;
  }
};

// The window with the prompt beside it: it stays live and says where the
// script stopped, and device time stands still there, in real time.
TEST(DebugWindow, ShowsTheStopAndHoldsDeviceTime) {
  std::string why = x_begin();
  if (!why.empty()) GTEST_SKIP() << why;
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "spin.lua", spin));
  windowprompt p(dir, "spin.lua");
  ASSERT_GE(p.in, 0);
  ASSERT_TRUE(p.type("break spin.lua:3 if x == 5"));
  ASSERT_TRUE(p.type("run"));
  std::string win = x_window("pixdev", 10000);
  ASSERT_FALSE(win.empty()) << p.err();
  EXPECT_TRUE(eventually(
      10000, [&] { return x_title(win).rfind("pixdev: PIXVM stopped at spin.lua:3", 0) == 0; }))
      << x_title(win) << "\n"
      << p.out() << p.err();
  p.type("print x");
  EXPECT_TRUE(eventually(5000, [&] { return p.out().find("5\n(pixdev)") != std::string::npos; }))
      << p.out();
  // Device time, now and half a second of wall time later.
  auto devtime = [&](size_t from) {
    std::string out = p.out();
    size_t at = out.find("time ms = ", from);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  p.type("info device");
  ASSERT_TRUE(eventually(5000, [&] { return !devtime(0).empty(); })) << p.out();
  size_t first = p.out().find("time ms = ") + 1;
  sleepms(500);
  p.type("info device");
  ASSERT_TRUE(eventually(5000, [&] { return !devtime(first).empty(); })) << p.out();
  EXPECT_EQ(devtime(0), devtime(first)) << "device time stood still while stopped";
  p.type("continue");
  EXPECT_TRUE(eventually(5000, [&] { return x_title(win).rfind("pixdev: PIXVM running", 0) == 0; }))
      << x_title(win) << "\n"
      << p.out();
  kill(p.pid, SIGINT);  // Ctrl-C on the prompt's terminal
  EXPECT_TRUE(eventually(5000, [&] {
    return x_title(win).find(" stopped at spin.lua:") != std::string::npos;
  })) << x_title(win);
  p.type("quit");
  EXPECT_EQ(p.ended(), 143) << p.err();
}

// quit once the program has ended: pixdev ends with the program's status,
// as in the terminal view, and says no stop.
TEST(DebugWindow, QuitAfterTheEndGivesTheProgramsStatus) {
  std::string why = x_begin();
  if (!why.empty()) GTEST_SKIP() << why;
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "boom.lua", "g.print('over\\n')\nlib.error('boom')\n"));
  windowprompt p(dir, "boom.lua");
  ASSERT_GE(p.in, 0);
  ASSERT_TRUE(p.type("run"));
  ASSERT_TRUE(eventually(10000, [&] { return p.out().find("error: ") != std::string::npos; }))
      << p.out() << p.err();
  p.type("continue");
  ASSERT_TRUE(eventually(
      5000, [&] { return p.out().find("the program ended with status 1\n") != std::string::npos; }))
      << p.out() << p.err();
  p.type("quit");
  EXPECT_EQ(p.ended(), 1) << p.err();
  EXPECT_EQ(p.err().find("pixdev: stopped"), std::string::npos) << p.err();
}

// The adapter with launch's headless false: the program in the window, the
// protocol still alone on standard output, exited with the status of the
// stop that disconnect asked for.
TEST(DebugWindow, TheAdapterRunsItInTheWindow) {
  std::string why = x_begin();
  if (!why.empty()) GTEST_SKIP() << why;
  tempdir dir;
  ASSERT_TRUE(writefile(dir / "spin.lua", spin));
  // The private server's name, as its programs see it.
  int sh = x_spawn({"/bin/sh", "-c", "printf %s \"$DISPLAY\""}, {}, dir / "display", "");
  ASSERT_EQ(x_wait(sh, 5000), 0);
  setenv("DISPLAY", readfile(dir / "display").c_str(), 1);
  client c;
  ASSERT_TRUE(c.start({bin("pixdev"), "debug", "--dap"}));
  c.call("initialize");
  ASSERT_TRUE(c.call("launch", obj({{"program", jstr(dir / "spin.lua")},
                                    {"image", jstr(dir / "device.img")},
                                    {"headless", jbool(false)},
                                    {"noWait", jbool(true)}}))["success"]
                  .b);
  c.call("setBreakpoints",
         breakpoints(dir / "spin.lua", {obj({{"line", jnum(3)}, {"condition", jstr("x == 7")}})}));
  c.call("configurationDone");
  EXPECT_EQ(c.await("stopped")["body"]["reason"].str(), "breakpoint");
  std::string win = x_window("pixdev", 10000);
  ASSERT_FALSE(win.empty());
  EXPECT_TRUE(eventually(5000, [&] {
    return x_title(win).rfind("pixdev: PIXVM stopped at spin.lua:3", 0) == 0;
  })) << x_title(win);
  jvalue ev = c.call("evaluate", obj({{"expression", jstr("x")}, {"frameId", jnum(0)}}));
  EXPECT_EQ(ev["body"]["result"].str(), "7");
  c.call("disconnect");
  EXPECT_EQ(c.await("exited")["body"]["exitCode"].num(), 143);
  EXPECT_NE(c.output().find("chargement"), std::string::npos)
      << "the device's output as output events: " << c.output();
}

}  // namespace
