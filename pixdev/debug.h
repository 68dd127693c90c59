// debug.h: `pixdev debug`: the session with the program's debugger over
// the host channel (runtime/debugger.h), shared by the terminal prompt
// (dbgprompt.cpp) and the Debug Adapter Protocol (dap.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/hostchan.h"
#include "pixdev/run.h"

struct dbgbreak {
  uint32_t id;
  std::string file;  // the base name, as the chunk's debug information has it
  uint32_t line;
  bool temp;         // deleted at its first stop (tbreak, until)
  std::string cond;  // an expression, "" none
  std::string hit;   // "N", "=N", ">=N", "%N"; "" none
  std::string log;   // a log point's message with {expressions}; "" none
};

struct dbgstop {
  uint8_t why;  // HC_WHY_*
  uint32_t bp;
  std::string file, text;
  uint32_t line;
};

struct dbgsession;

// What the session reports as it pumps.
struct dbgevents {
  void (*stopped)(dbgsession *s);                                      // s->at holds where
  void (*output)(dbgsession *s, int stream, const char *p, size_t n);  // 1 stdout, 2 stderr
  void (*log)(dbgsession *s, const std::string &line);                 // a log point's line
  void (*exited)(dbgsession *s);                                       // s->status holds how
};

struct dbgsession {
  const runopts *o = nullptr;
  launch l;
  hwpage *hw = nullptr;
  int chan = -1;
  pid_t pid = 0;
  int out = -1, err = -1;  // pixdev's ends of the program's standard output and error
  bool started = false, stopped = false, exited = false;
  int status = 0;
  dbgstop at;
  std::vector<dbgbreak> breaks;
  uint32_t nextbp = 1;
  bool stoperr = true;
  uint32_t nextreq = 1;
  dbgevents ev{};
  std::string root;        // the folder the script's sources are in
  std::vector<int> lines;  // the lines of the program's source that hold code
  // The reply being waited for.
  uint32_t waitid = 0;
  bool gotreply = false, replyok = false;
  std::vector<uint8_t> reply;
};

// The session of the run run_command prepared (o, l, hw), reporting by ev.
void dbg_init(dbgsession *s, const runopts &o, const launch &l, hwpage *hw, dbgevents ev);

// Runs the program prepared by run_command under s (s->o, l, hw set):
// attaches, starts it with its output in pipes. 0, or -1 after a message.
int dbg_start(dbgsession *s);

// Attaches to the next program started (HC_ATTACH and the breakpoints in
// the channel), for a run in a front end, which starts it. 0, or -1 after
// a message.
int dbg_attach(dbgsession *s);

// Waits up to ms (-1: until something happens) for the program, its
// output or fd (-1: none) and handles what came; true when fd is readable.
bool dbg_pump(dbgsession *s, int ms, int fd = -1);

// The breakpoints to the program.
void dbg_sendbreaks(dbgsession *s);

// A request: q is begun with its op by dbg_begin; sends it and waits for
// the reply. True with the reply's fields in s->reply, or false with the
// error text in *err.
void dbg_begin(dbgsession *s, hcout *q, uint8_t op);
bool dbg_call(dbgsession *s, hcout *q, std::string *err);

// At a stop: goes on by op (DBG_CONTINUE, DBG_STEP, DBG_NEXT, DBG_FINISH).
void dbg_go(dbgsession *s, uint8_t op);
// While running: asks for a stop at the next line.
void dbg_pause(dbgsession *s);
// Ends the program (a stop request) and waits for it.
void dbg_kill(dbgsession *s);

// The chunk of Lua source text, or false with the compiler's message.
bool dbg_compile(const std::string &text, std::vector<uint8_t> *chunk, std::string *err);
// An expression's chunk: "return (EXPR)", or, with statements allowed and
// that failing, EXPR as statements.
bool dbg_expr(const std::string &expr, bool statements, std::vector<uint8_t> *chunk,
              std::string *err);

// "stopped at FILE:LINE" while the script is stopped, else null: the
// front end's note.
const char *dbg_note(const dbgsession *s);

// The run options that have no meaning under the debugger (--watch,
// --expect) refused: 0, or -1 after a message.
int dbg_options(const runopts &o);

// Where a breakpoint at line of file stops: line itself, or, in the
// program's own source, the first line from it that holds code (0: none).
uint32_t dbg_codeline(const dbgsession *s, const std::string &file, uint32_t line);

// What standard input holds now, appended to buf (one read); false at its
// end or on an error.
bool dbg_readin(std::string *buf);

// The key matrix positions down now, "ROW,COL ..." ("none": none).
std::string dbg_keysdown(const dbgsession *s);

// The base name of a path, and a source's path as the session shows it:
// the base name of name in the script's folder or the source root ("" for
// a name that is no file's, ".." say).
std::string dbg_base(const std::string &path);
std::string dbg_path(const dbgsession *s, const std::string &name);

// The two faces of `pixdev debug`, with its command line (argv[0] "debug").
int dap_main(int argc, char **argv);
int prompt_main(int argc, char **argv);
