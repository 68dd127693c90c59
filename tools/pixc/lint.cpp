// lint.cpp: the check of the names a script uses against the device's.
//
// The check reads the compiled code, not the source: GETGLOBAL names the
// globals read, SETGLOBAL the ones assigned, and GETTABLE, SELF and
// SETTABLE with a constant key the fields.  Each function is walked once
// in order, keeping for each register what the code visibly put there (a
// global read, a string constant, a concatenation); at every place a jump
// can land, and after every jump or return, nothing is known any more, so
// the check never guesses across branches and loops.  A first walk of the
// whole file collects what it assigns, a second one reports.
//
// The names of the device's tables come from the headers its runtime
// registers them from, so the check and the device cannot disagree.
#include "tools/pixc/lint.h"

#include "devlib/gargs.h"
#include "devlib/glib.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/jumps.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

namespace {

#define G_NAME(name) #name,
constexpr const char *gnames[] = {G_FUNCTIONS(G_NAME)};
#undef G_NAME

struct devtable {
  const char *name;
  const char *const *names;
  size_t count;
};

constexpr devtable devtables[] = {
    {"g", gnames, sizeof gnames / sizeof *gnames},
    {"table", tablenames, sizeof tablenames / sizeof *tablenames},
    {"lib", libnames, sizeof libnames / sizeof *libnames},
    {"lib", libiterators, sizeof libiterators / sizeof *libiterators},
};

bool isdevglobal(const char *name) {
  for (const devtable &t : devtables)
    if (std::strcmp(t.name, name) == 0) return true;
  return false;
}

// What a register visibly holds.
struct regval {
  enum kind { unknown, global, string, gfunc } k = unknown;
  const char *name = nullptr;  // the global's name, or the function of g
};

struct context {
  std::set<std::string> globals;                         // assigned anywhere in the file
  std::set<std::pair<std::string, std::string>> fields;  // (table, key) assigned
  std::vector<lintwarning> out;
  bool report = false;
};

const char *kstring(const Proto *f, int rk) {
  if (!ISK(rk)) return nullptr;
  const TValue *o = &f->k[INDEXK(rk)];
  return ttisstring(o) ? svalue(o) : nullptr;
}

int lineof(const Proto *f, int pc) { return pc < f->sizelineinfo ? f->lineinfo[pc] : 0; }

void warn(context &c, const Proto *f, int pc, std::string text) {
  if (c.report) c.out.push_back({lineof(f, pc), std::move(text)});
}

// The table of the device a register holds, when it holds g, table or lib
// as read from the globals and the file does not assign that global.
const char *devtableof(const context &c, const regval &r) {
  if (r.k != regval::global || !isdevglobal(r.name) || c.globals.count(r.name) != 0) return nullptr;
  return r.name;
}

void hint(std::string &text, const char *name, const char *except) {
  const char *t = devicetable(name);
  if (t != nullptr && (except == nullptr || std::strcmp(t, except) != 0))
    text += std::string("; use ") + t + "." + name;
}

void checkglobal(context &c, const Proto *f, int pc, const char *name) {
  if (isdevglobal(name) || c.globals.count(name) != 0) return;
  std::string text = std::string("global '") + name + "' is not on the device";
  if (devicetable(name) != nullptr)
    hint(text, name, nullptr);
  else
    text += ", and nothing in this file assigns it";
  warn(c, f, pc, text);
}

// GETTABLE or SELF on the value of register b with key operand rk.
void checkindex(context &c, const Proto *f, int pc, const regval &b, int rk, bool method) {
  if (b.k == regval::string) {
    warn(c, f, pc,
         std::string(method ? "method call on" : "index of") +
             " a string value: strings cannot be indexed on the device");
    return;
  }
  const char *t = devtableof(c, b);
  const char *key = kstring(f, rk);
  if (t == nullptr || key == nullptr || devicehas(t, key) || c.fields.count({t, key}) != 0) return;
  std::string text = std::string(t) + " has no field '" + key + "' on the device";
  hint(text, key, t);
  warn(c, f, pc, text);
}

// A call of g.NAME with n arguments, n known when the code is compiled (no
// `...` and no call in the last place): a warning when g.NAME ignores it.
void checkcount(context &c, const Proto *f, int pc, const char *name, int n) {
  const gargs *a = gargsof(name);
  if (!a || gaccepts(*a, n)) return;
  char counts[64];
  warn(c, f, pc,
       std::string("g.") + name + ": " + gargsay(*a, n, counts, sizeof counts) +
           ": the device ignores the call");
}

// Marks the instructions that a jump or a skip can reach.
std::vector<bool> targets(const Proto *f) {
  std::vector<bool> at(size_t(f->sizecode), false);
  for (int pc = 0; pc < f->sizecode; pc++) {
    bool falls;
    int to = pix_jump(f, pc, &falls);
    if (to >= 0 && to < f->sizecode) at[size_t(to)] = true;
  }
  return at;
}

void forget(std::vector<regval> &regs, size_t from, size_t to) {
  for (size_t r = from; r < to && r < regs.size(); r++) regs[r] = regval{};
}

void walk(context &c, const Proto *f) {
  std::vector<regval> regs(size_t(f->maxstacksize) + 1);
  std::vector<bool> at = targets(f);
  for (int pc = 0; pc < f->sizecode; pc++) {
    if (at[size_t(pc)]) forget(regs, 0, regs.size());
    Instruction i = f->code[pc];
    size_t a = size_t(GETARG_A(i));
    int b = GETARG_B(i), cc = GETARG_C(i);
    switch (GET_OPCODE(i)) {
      case OP_MOVE:
        regs[a] = regs[size_t(b)];
        break;
      case OP_LOADK:
        regs[a] = regval{};
        if (ttisstring(&f->k[GETARG_Bx(i)])) regs[a].k = regval::string;
        break;
      case OP_GETGLOBAL: {
        const char *name = svalue(&f->k[GETARG_Bx(i)]);
        checkglobal(c, f, pc, name);
        regs[a] = regval{regval::global, name};
        break;
      }
      case OP_SETGLOBAL:
        if (!c.report) c.globals.insert(svalue(&f->k[GETARG_Bx(i)]));
        break;
      case OP_GETTABLE: {
        checkindex(c, f, pc, regs[size_t(b)], cc, false);
        const char *t = devtableof(c, regs[size_t(b)]), *key = kstring(f, cc);
        bool gf =
            t && key && std::strcmp(t, "g") == 0 && gargsof(key) && c.fields.count({"g", key}) == 0;
        regs[a] = gf ? regval{regval::gfunc, gargsof(key)->name} : regval{};
        break;
      }
      case OP_SELF:
        checkindex(c, f, pc, regs[size_t(b)], cc, true);
        forget(regs, a, a + 2);
        break;
      case OP_SETTABLE: {
        const char *t = devtableof(c, regs[a]);
        const char *key = kstring(f, b);
        if (!c.report && t != nullptr && key != nullptr) c.fields.insert({t, key});
        break;
      }
      case OP_CONCAT:
        regs[a] = regval{regval::string, nullptr};
        break;
      case OP_LOADNIL:
        forget(regs, a, size_t(b) + 1);
        break;
      case OP_CALL:
      case OP_TAILCALL:
        if (regs[a].k == regval::gfunc && b != 0) checkcount(c, f, pc, regs[a].name, b - 1);
        forget(regs, a, regs.size());
        break;
      case OP_VARARG:
      case OP_TFORLOOP:
        forget(regs, a, regs.size());
        break;
      case OP_FORPREP:
      case OP_FORLOOP:
        forget(regs, a, a + 4);
        break;
      case OP_CLOSURE:
        regs[a] = regval{};
        pc += f->p[GETARG_Bx(i)]->nups;  // the upvalue words
        break;
      case OP_SETLIST:
        if (cc == 0) pc++;  // the count word
        break;
      case OP_SETUPVAL:
      case OP_EQ:
      case OP_LT:
      case OP_LE:
      case OP_TEST:
      case OP_CLOSE:
        break;
      case OP_JMP:
      case OP_RETURN:
        forget(regs, 0, regs.size());  // what follows is reached by a jump, if at all
        break;
      default:  // every other instruction writes register A with a value not followed
        regs[a] = regval{};
        break;
    }
  }
  for (int p = 0; p < f->sizep; p++) walk(c, f->p[p]);
}

}  // namespace

const char *devicetable(const char *name) {
  for (const devtable &t : devtables)
    if (devicehas(t.name, name)) return t.name;
  return nullptr;
}

bool devicehas(const char *table, const char *name) {
  for (const devtable &t : devtables) {
    if (std::strcmp(t.name, table) != 0) continue;
    for (size_t i = 0; i < t.count; i++)
      if (std::strcmp(t.names[i], name) == 0) return true;
  }
  return false;
}

std::vector<lintwarning> lintchunk(const Proto *f) {
  context c;
  walk(c, f);
  c.report = true;
  walk(c, f);
  std::stable_sort(c.out.begin(), c.out.end(),
                   [](const lintwarning &x, const lintwarning &y) { return x.line < y.line; });
  auto same = [](const lintwarning &x, const lintwarning &y) {
    return x.line == y.line && x.text == y.text;
  };
  c.out.erase(std::unique(c.out.begin(), c.out.end(), same), c.out.end());
  return std::move(c.out);
}
