// options.h: the host commands' command line, read from one table of options.
//
// The GNU forms: a long option is --NAME, --NAME=VALUE or --NAME VALUE; a
// short one -X, -X VALUE or -XVALUE, and flags share a word (-ls). Names are
// never abbreviated, so that an option added later makes no command line
// ambiguous. A single-dash word of more than one letter in the table
// ("-Werror") is matched whole, as written. "--" ends the options: every
// word after it is an operand. "-" is an operand (standard input or output;
// the command says where it takes one).
#pragma once

// One option: the name as it is written ("--image", "-o", "-Werror"), the
// number of values it takes (0, 1, or 2: the second always the next word)
// and the caller's number for it. Aliases are two entries with one id.
struct cliopt {
  const char *name;
  int nvalues;
  int id;
};

// What cli_next found, when it is no option of the table.
enum : int {
  CLI_DONE = -1,     // no words left
  CLI_OPERAND = -2,  // an operand, in value[0]
  CLI_UNKNOWN = -3,  // a word that names no option; word is it
  CLI_NOVALUE = -4,  // opt lacks its values at the end of the line
  CLI_EXTRA = -5,    // a value given to opt, which takes none (--help=x)
};

// The reading of one command line: argv[next] is the next word to read.
struct cliparse {
  int argc;
  char **argv;
  int next;             // 1 at the start: argv[0] is the command
  bool ended;           // "--" was read
  const char *cluster;  // the letters left of a word of short flags
  char shortword[3];    // "-X" of a letter read out of a cluster
  const char *word;     // the option or operand as written, for messages
  const cliopt *opt;    // the option read (also for CLI_NOVALUE and CLI_EXTRA)
  const char *value[2];
};

// A reading of argv from argv[first] on.
cliparse cli_begin(int argc, char **argv, int first = 1);

// Reads the next option or operand against the table of n options: the
// option's id with its values in value[], or one of CLI_* above.
int cli_next(cliparse *p, const cliopt *table, int n);

template <int N>
int cli_next(cliparse *p, const cliopt (&table)[N]) {
  return cli_next(p, table, N);
}

// The start of a usage message for what cli_next returned when it took no
// option (CLI_NOVALUE, CLI_EXTRA, CLI_UNKNOWN), to be followed by the word
// as written: "a value is missing after ", "an option that takes no
// value: ", "unknown option ".
const char *cli_why(int got);
