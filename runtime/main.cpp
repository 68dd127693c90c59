// main.cpp: PIXVM's entry point.
#include "runtime/pixvm.h"

int main(int argc, char **argv) { return pixvm(argc, argv); }
