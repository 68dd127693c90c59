// inspterm.h: the inspector as the terminal view shows it.
//
// Its content comes in blocks of character cells: the state (the fields,
// the key matrix, the five sprite slots in Braille, 16 x 16 dots each), and
// each display page in Braille at one dot a dot (64 x 16 cells) with its
// name and role beside it. The blocks are laid out, in that order, in rows
// across the area the panel has, a row under the other; what does not fit
// goes on the next sheet. F3 turns the sheets and closes the panel after
// the last; while there are more than one, the area's bottom-right corner
// says which is shown ("F3 2/7").
#pragma once

#include <cstddef>

#include "device/inspect.h"

// Where the panel goes on a terminal of cols columns whose device panel
// takes pcols x prows cells at the top-left: beside it (a column apart)
// when a page fits there, else in its place.
struct insparea {
  int col, row;  // top-left cell, 1-based
  int w, h;      // cells across and down
  bool beside;   // false: the device is not drawn while the panel is open
};
insparea inspterm_area(int cols, int pcols, int prows);

// How many sheets the blocks take in area a (1 at least).
int inspterm_sheets(const insparea &a);

// The escape codes and characters that bring the area of the terminal to
// sheet `sheet` of r, appended into out (size n; *used bytes already there,
// updated), writing only the rows that differ from what this module last
// drew there. utf8: Braille and UTF-8 marks, else ASCII; colour: the
// pictures dark on light in 256-colour greys.
void inspterm_draw(const inspectrec *r, const insparea &a, int sheet, bool utf8, bool colour,
                   char *out, size_t n, size_t *used);

// Forgets what was drawn (the screen was cleared): the next draw writes
// every row.
void inspterm_forget();
