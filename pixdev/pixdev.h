// pixdev.h: what pixdev's commands share: the commands the dispatcher
// calls, the usage text, and the exit statuses.
#pragma once

// The commands, each given its arguments from the command's name on
// (argv[0] "run", ...); each returns the exit status.
int pixdev_run(int argc, char **argv);
int pixdev_debug(int argc, char **argv);
int pixdev_dir(int argc, char **argv);
int pixdev_reset(int argc, char **argv);
int pixdev_restore(int argc, char **argv);
int pixdev_test(int argc, char **argv);    // golden.cpp
int pixdev_export(int argc, char **argv);  // export.cpp

// The usage lines, and --help: them, what each command does, device time
// and the key map, on stdout.
extern const char pixdev_usage[];
void pixdev_help();

// Exit status for bad usage, a bad image or a bad file.
constexpr int PIXDEV_USAGE = 2;

// Exit status of a run or reset refused because another run holds the
// image; apart from every status the device programs end with.
constexpr int PIXDEV_INUSE = 75;

// Exit status of a run whose outputs are incomplete: a report line or a
// snapshot could not be written (a message names it and the program's own
// status).
constexpr int PIXDEV_INCOMPLETE = 74;
