// pictures.h: the front ends' screenshots (F12) and recordings (F9 as an
// animated PNG, F8 as a GIF), and the pictures folder they go to.
//
// Each command says what came of it in a picnote: a short line for the
// screen (the file's name) and a longer one for standard error (its path).
#pragma once

#include <cstddef>
#include <cstdint>

#include "front/recorder.h"

constexpr int PIC_RECSCALE = 4;  // recordings are kept at four host pixels a dot

// What a picture command has to say ("" for nothing).
struct picnote {
  char screen[1400];
  char log[2000];
};

// The panel lum as two PNG files in the pictures folder: at native size in
// grey (the exact luminance, as pixdev's --snap writes it) as
// pixdev-YYYYMMDD-HHMMSS.png, and enlarged scale times in the LCD colours
// as the same name with -xSCALE.
void pic_screenshot(const uint8_t *lum, int scale, picnote *note);

// Starts a recording of kind into the pictures folder
// (pixdev-YYYYMMDD-HHMMSS-rec.apng or .gif), lum at sample its first
// picture, the panel sampling hz times a second. 1 when it runs, else 0.
int pic_recstart(recorder *r, reckind kind, const uint8_t *lum, uint32_t sample, double hz,
                 picnote *note);

// Feeds the recording what the panel shows at sample. 1 while it runs; 0
// when it was lost (and dropped), with the word in note.
int pic_recframe(recorder *r, const uint8_t *lum, uint32_t sample, picnote *note);

// Ends the recording at sample and puts its file in place.
void pic_recstop(recorder *r, uint32_t sample, picnote *note);

// The pictures folder: $XDG_PICTURES_DIR, else the one the desktop's
// user-dirs.dirs names ($XDG_CONFIG_HOME, else ~/.config), else ~/Pictures;
// created when missing. 0 done, -1 with a reason in out.
int pic_dir(char *out, size_t n);
