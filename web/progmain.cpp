// progmain.cpp: a device program's entry in the web build. The build names
// the program's own main pixweb_program; it is ended here through exit(),
// so that the host learns its status however it ends: in the page, after
// the program's first sleep, main's return would reach no caller.
#include <cstdlib>

int pixweb_program(int argc, char **argv);

int main(int argc, char **argv) { exit(pixweb_program(argc, argv)); }
