// listing.cpp: the listing of compiled functions.
//
// For each function: a header line (kind, source and lines, size), a line
// of counts, one line per instruction (pc, source line, opcode, decoded
// operands, and the constant, global or jump target they name), then the
// constants.  Jump targets are pc + 1 + sBx, counted from 1 as the pcs.
// Nested functions are named by their index, so the listing of a source is
// the same on every run.
#include "tools/pixc/listing.h"

#include <cctype>

namespace {

// Walks the stored length rather than looking for a terminator, since Lua strings may hold zero
// bytes; such a byte is listed as \000 and the rest of the string still follows.
void liststring(std::FILE *out, const TString *ts) {
  const char *s = getstr(ts);
  std::fputc('"', out);
  for (size_t i = 0; i < ts->tsv.len; i++) {
    // The unsigned value matters twice: isprint is undefined for a negative char other than EOF,
    // and the numeric escape must come out as 0 to 255.
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        std::fputs("\\\"", out);
        break;
      case '\\':
        std::fputs("\\\\", out);
        break;
      case '\a':
        std::fputs("\\a", out);
        break;
      case '\b':
        std::fputs("\\b", out);
        break;
      case '\f':
        std::fputs("\\f", out);
        break;
      case '\n':
        std::fputs("\\n", out);
        break;
      case '\r':
        std::fputs("\\r", out);
        break;
      case '\t':
        std::fputs("\\t", out);
        break;
      case '\v':
        std::fputs("\\v", out);
        break;
      default:
        // Other unprintable bytes become three decimal digits, the form Lua's own escapes use. The
        // padding keeps a following digit apart: byte 1 before the character 2 gives \0012, not
        // \12.
        if (std::isprint(c))
          std::fputc(c, out);
        else
          std::fprintf(out, "\\%03u", c);
    }
  }
  std::fputc('"', out);
}

void listconstant(std::FILE *out, const Proto *f, int i) {
  const TValue *o = &f->k[i];
  switch (ttype(o)) {
    case LUA_TNIL:
      std::fputs("nil", out);
      break;
    case LUA_TBOOLEAN:
      std::fputs(bvalue(o) ? "true" : "false", out);
      break;
    case LUA_TNUMBER:
      // The cast makes the variadic argument a double whatever type lua_Number is.
      std::fprintf(out, LUA_NUMBER_FMT, double(nvalue(o)));
      break;
    case LUA_TSTRING:
      liststring(out, rawtsvalue(o));
      break;
    default:
      std::fprintf(out, "? type=%d", ttype(o));
      break;
  }
}

// An RK operand: a constant as -1 - index, a register as itself.
int rk(int x) { return ISK(x) ? -1 - INDEXK(x) : x; }

// B and C share their bits with Bx and sBx, so all the fields are decoded up front but only those
// that the opcode's mode declares are printed.
void listoperands(std::FILE *out, Instruction i) {
  OpCode o = GET_OPCODE(i);
  int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
  int bx = GETARG_Bx(i), sbx = GETARG_sBx(i);
  switch (getOpMode(o)) {
    case iABC:
      std::fprintf(out, "%d", a);
      // OpArgN marks a field the opcode does not use; printing it would show a meaningless number.
      if (getBMode(o) != OpArgN) std::fprintf(out, " %d", rk(b));
      if (getCMode(o) != OpArgN) std::fprintf(out, " %d", rk(c));
      break;
    case iABx:
      // Constant index 0 shows as -1 and index 4 as -5, so the sign tells constants from other
      // operands and the absolute value is the number that listconstants prints.
      std::fprintf(out, "%d %d", a, getBMode(o) == OpArgK ? -1 - bx : bx);
      break;
    case iAsBx:
      // A jump has no register operand, while the loop instructions need A as the base of their
      // control registers.
      if (o == OP_JMP)
        std::fprintf(out, "%d", sbx);
      else
        std::fprintf(out, "%d %d", a, sbx);
      break;
  }
}

void listcode(std::FILE *out, const Proto *f) {
  for (int pc = 0; pc < f->sizecode; pc++) {
    Instruction i = f->code[pc];
    OpCode o = GET_OPCODE(i);
    int b = GETARG_B(i), c = GETARG_C(i), bx = GETARG_Bx(i), sbx = GETARG_sBx(i);
    // Without line info sizelineinfo is 0, so the line falls back to 0 and prints as [-] instead
    // of reading past the array.
    int line = pc < f->sizelineinfo ? f->lineinfo[pc] : 0;
    std::fprintf(out, "\t%d\t", pc + 1);
    if (line > 0)
      std::fprintf(out, "[%d]\t", line);
    else
      std::fputs("[-]\t", out);
    std::fprintf(out, "%-9s\t", luaP_opnames[o]);
    listoperands(out, i);
    switch (o) {
      case OP_LOADK:
        std::fputs("\t; ", out);
        listconstant(out, f, bx);
        break;
      case OP_GETUPVAL:
      case OP_SETUPVAL:
        // Upvalue names are debug information and can be absent even though the function uses
        // upvalues, hence the test before indexing.
        std::fprintf(out, "\t; %s", f->sizeupvalues > 0 ? getstr(f->upvalues[b]) : "-");
        break;
      case OP_GETGLOBAL:
      case OP_SETGLOBAL:
        std::fprintf(out, "\t; %s", svalue(&f->k[bx]));
        break;
      case OP_GETTABLE:
      case OP_SELF:
        // Only the key in C can be a constant here; B is the register of the indexed value.
        if (ISK(c)) {
          std::fputs("\t; ", out);
          listconstant(out, f, INDEXK(c));
        }
        break;
      case OP_SETTABLE:
      case OP_ADD:
      case OP_SUB:
      case OP_MUL:
      case OP_DIV:
      case OP_MOD:
      case OP_POW:
      case OP_EQ:
      case OP_LT:
      case OP_LE:
        // A dash holds the place of a register operand, so x + 1 with x in a register lists "- 1"
        // and 1 + x lists "1 -".
        if (ISK(b) || ISK(c)) {
          std::fputs("\t; ", out);
          if (ISK(b))
            listconstant(out, f, INDEXK(b));
          else
            std::fputs("-", out);
          std::fputs(" ", out);
          if (ISK(c))
            listconstant(out, f, INDEXK(c));
          else
            std::fputs("-", out);
        }
        break;
      case OP_JMP:
      case OP_FORLOOP:
      case OP_FORPREP:
        // The jump is relative to the next instruction, and one more is added for counting from 1:
        // pc 4, listed as 5, with sBx 3 goes to 9.
        std::fprintf(out, "\t; to %d", sbx + pc + 2);
        break;
      case OP_CLOSURE:
        std::fprintf(out, "\t; function %d", bx + 1);
        break;
      case OP_SETLIST:
        // With C zero the next code word is a raw count, not an instruction. Advancing pc here
        // keeps the loop from decoding it, so the listed pcs skip one number.
        if (c == 0 && pc + 1 < f->sizecode)
          std::fprintf(out, "\t; %d", int(f->code[++pc]));
        else
          std::fprintf(out, "\t; %d", c);
        break;
      default:
        break;
    }
    std::fputc('\n', out);
  }
}

const char *plural(int n) { return n == 1 ? "" : "s"; }

// The first character of the source name gives its kind: @ and = are markers to drop, the first
// byte of the signature means a binary chunk, and otherwise the name is the source text itself,
// too long to print.
void listheader(std::FILE *out, const Proto *f) {
  const char *s = getstr(f->source);
  if (*s == '@' || *s == '=')
    s++;
  else if (*s == LUA_SIGNATURE[0])
    s = "(bstring)";
  else
    s = "(string)";
  // The parser leaves linedefined at 0 for the main function only. The byte count covers the
  // instructions alone, not constants or debug data.
  std::fprintf(out, "\n%s <%s:%d,%d> (%d instruction%s, %d bytes)\n",
               f->linedefined == 0 ? "main" : "function", s, f->linedefined, f->lastlinedefined,
               f->sizecode, plural(f->sizecode), f->sizecode * int(sizeof(Instruction)));
  // A plus after the parameter count marks a vararg function, so "2+ params" takes two fixed
  // parameters and more.
  std::fprintf(out, "%d%s param%s, %d slot%s, %d upvalue%s, ", int(f->numparams),
               f->is_vararg ? "+" : "", plural(f->numparams), int(f->maxstacksize),
               plural(f->maxstacksize), int(f->nups), plural(f->nups));
  std::fprintf(out, "%d local%s, %d constant%s, %d function%s\n", f->sizelocvars,
               plural(f->sizelocvars), f->sizek, plural(f->sizek), f->sizep, plural(f->sizep));
}

void listconstants(std::FILE *out, const Proto *f) {
  std::fprintf(out, "constants (%d):\n", f->sizek);
  for (int i = 0; i < f->sizek; i++) {
    std::fprintf(out, "\t%d\t", i + 1);
    listconstant(out, f, i);
    std::fputc('\n', out);
  }
}

}  // namespace

// Each child is followed by its own descendants before the next child. The number in a CLOSURE
// line counts only direct children, so "function 2" need not be the second one listed after its
// parent.
void listfunction(std::FILE *out, const Proto *f) {
  listheader(out, f);
  listcode(out, f);
  listconstants(out, f);
  for (int i = 0; i < f->sizep; i++) listfunction(out, f->p[i]);
}
