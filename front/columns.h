// columns.h: text laid out in columns side by side, so that a help text
// fits the window or the terminal it is shown in.
#pragma once

#include <cstddef>

// Lays text out in columns, side by side, so that it takes at most rows
// lines of at most cols characters: the fewest columns that fit, each as
// wide as its longest line, two spaces apart; a column never starts with a
// blank line. 0 and the text in out when it fits; -1 when it cannot.
int columns_lay(const char *text, int cols, int rows, char *out, size_t n);
