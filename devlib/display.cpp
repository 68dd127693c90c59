// display.cpp: display pages, drawing mode, grey mode and its tick handler.
#include "devlib/display.h"

#include "platform/dos.h"
#include "platform/wide.h"
#include "devlib/host.h"

// Switches the display between direct drawing and a buffered grey mode. setgrey picks the drawing
// mode and, when the grey state changes, installs or removes greyflip, which shows screen planes 0
// and 1 in turn. copyback moves finished back planes to the screen planes. The first setgrey call
// records the contrast level and vector number that greyon and greyoff depend on.
uint8_t drawmode = DIRECT;
uint8_t greymode = 0;

const uint32_t screenplane[3] = {MK_FP(0x1A20, 0), MK_FP(0x1AA0, 0), MK_FP(0x1B20, 0)};
const uint32_t backplane[3] = {MK_FP(0x1A60, 0), MK_FP(0x1AE0, 0), MK_FP(0x1B60, 0)};

namespace {

constexpr uint16_t CONTRASTSEG = 0x0040, CONTRASTOFF = 0x00E5;
constexpr uint16_t VARIANTSEG = 0xC000, VARIANTOFF = 0x000C;
constexpr uint8_t VARIANT_A = 0x41;
constexpr uint16_t STARTPLANE0 = 0xA200;  // low 16 bits of 0x1A200

uint8_t firstcall = 1;
uint8_t savedlevel;
uint8_t flipvec;
farptr savedvect;
uint16_t flipword = 0;  // 0 or 0x800; only greyflip touches it

uint8_t variant_a() { return peekb(VARIANTSEG, VARIANTOFF) == VARIANT_A; }

// Inverse of setcontrast: a stored 0x3A gives (0x3A - 0x12) >> 1 = 20.
uint8_t contrastlevel() { return uint8_t(uint8_t(peekb(CONTRASTSEG, CONTRASTOFF) - 0x12) >> 1); }

// Writes the byte one step below the level, then lets the system's contrast
// service step it up and apply it to the panel.
void setcontrast(uint8_t level) {
  pokeb(CONTRASTSEG, CONTRASTOFF, uint8_t(0x10 + 2 * level));
  REGS r{};
  r.h.ah = 0x22;
  r.h.bl = 0;
  int86(0x7C, &r, &r);
}

void displaystart(uint16_t start) {
  outport(5, start);
  outportb(7, 1);
}

void greyon() {
  // Must precede putvect, since greyflip chains to savedvect.
  savedvect = getvect(flipvec);
  g_host->putvect(flipvec, isr(greyflip));
  outportb(4, 0x02);
  outportb(2, 0xDB);
  fillword(DISPSEG, 0, DISPSIZE, 0);
  setcontrast(variant_a() ? 21 : 20);
}

void greyoff() {
  // The handler goes first; a later tick could otherwise move the display start back to plane 1.
  g_host->putvect(flipvec, savedvect);
  outportb(4, 0x04);
  outportb(2, 0xC3);
  clearpage(0);
  displaystart(STARTPLANE0);
  setcontrast(savedlevel);
}

}  // namespace

uint8_t *backview(int k) {
  return farmem(FP_LIN(FP_SEG(backplane[k]), FP_OFF(backplane[k])), PAGESIZE);
}

void pagecopy(uint8_t *to, const uint8_t *from) { widecopy(to, from, PAGESIZE); }

void greyflip() {
  uint16_t v = flipword;
  flipword = uint16_t(flipword ^ 0x800);
  // 0xA200 + 0x800 = 0xAA00, the low 16 bits of plane 1's address.
  displaystart(uint16_t(STARTPLANE0 + v));
  callisr(savedvect);
}

void setgrey(uint8_t on) {
  // Set before the early return, because g_refresh can select BUFFERED while grey mode is off.
  drawmode = on ? BUFFERED : DIRECT;
  if (firstcall) {
    savedlevel = contrastlevel();
    flipvec = variant_a() ? 0x02 : 0x53;
    firstcall = 0;
  }
  uint8_t want = on ? 1 : 0;
  // A second greyon would save greyflip as its own previous handler and chain to itself.
  if (want == greymode) return;
  if (want)
    greyon();
  else
    greyoff();
  greymode = want;
}

void copyback() {
  for (int k = 0; k < 3; k++)
    movedata(FP_SEG(backplane[k]), FP_OFF(backplane[k]), FP_SEG(screenplane[k]),
             FP_OFF(screenplane[k]), PAGESIZE);
}

// The page is not range-checked here; page 2 gives segment 0x1A20 + 128 = 0x1AA0, screen plane 1.
void clearpage(uint16_t page) { fillword(uint16_t(DISPSEG + 64 * page), 0, PAGESIZE, 0); }
