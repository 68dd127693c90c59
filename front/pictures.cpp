// pictures.cpp: screenshots, recordings and the pictures folder.
#include "front/pictures.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "front/lcd.h"
#include "hostio/fileout.h"
#include "hostio/png.h"

namespace {

// The same line for the screen and for standard error.
void both(picnote *note, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The text is formatted once into screen and copied from there, so log is also cut to the size of
// screen.
void both(picnote *note, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(note->screen, sizeof note->screen, fmt, ap);
  va_end(ap);
  snprintf(note->log, sizeof note->log, "%s", note->screen);
}

// "DIR/pixdev-YYYYMMDD-HHMMSS" + tag + ext, taking -2, -3 ... when a file of
// that name is there already.
int freshname(char *out, size_t n, const char *dir, const char *tag, const char *ext) {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // The first try has no number and later ones run from -2 to -999. The number stands before the
  // tag, so with tag "-x4" the second try ends in "-2-x4.png".
  for (int k = 1; k < 1000; k++) {
    char num[8] = "";
    if (k > 1) snprintf(num, sizeof num, "-%d", k);
    int w = snprintf(out, n, "%s/pixdev-%s%s%s%s", dir, stamp, num, tag, ext);
    // A cut name would make the check below test some other path, so a buffer that is too small
    // ends the search.
    if (w < 0 || size_t(w) >= n) return -1;
    // Any failure of access counts as a free name, so a folder that cannot be searched shows up
    // only when the file is written.
    if (access(out, F_OK) != 0) return 0;
  }
  return -1;
}

// The file name at the end of path: the screen has room for it, standard
// error gets the whole path.
const char *filename(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The panel at native size in grey (the exact luminance, as pixdev's
// --snap writes it), and enlarged in the window's LCD colours.
int writeshot(const char *native, const char *big, const uint8_t *lum, int scale) {
  // The native picture comes first and decides the outcome: -1 means it was not written and the
  // enlarged one was not tried, -2 that only the enlarged one is missing, 0 that both are there.
  if (png_write(native, lum, FRONT_W, FRONT_H, PNG_GREY) != 0) return -1;
  const size_t w = size_t(FRONT_W) * size_t(scale), h = size_t(FRONT_H) * size_t(scale);
  uint8_t *grey = static_cast<uint8_t *>(malloc(w * h));
  uint8_t *rgb = static_cast<uint8_t *>(malloc(w * h * 3));
  // Starting at -2 makes a failed malloc count the same as a failed write of the enlarged copy.
  int rc = -2;
  if (grey && rgb) {
    lcd_expand(lum, scale, grey);
    for (size_t i = 0; i < w * h; i++) {
      // The colour is packed as 0xRRGGBB, while the PNG wants three bytes a pixel in the order
      // red, green, blue.
      uint32_t col = lcd_colour(grey[i]);
      rgb[3 * i] = uint8_t(col >> 16);
      rgb[3 * i + 1] = uint8_t(col >> 8);
      rgb[3 * i + 2] = uint8_t(col);
    }
    rc = png_write(big, rgb, int(w), int(h), PNG_RGB) == 0 ? 0 : -2;
  }
  free(grey);
  free(rgb);
  return rc;
}

// Each kind's file extension, the key that stops it, the word on a loss.
struct recname {
  const char *ext, *key, *lost;
};
// Indexed by reckind, so the rows must stay in the order of that enum: REC_APNG, then REC_GIF.
const recname recnames[] = {{".apng", "F9", "recording lost"},
                            {".gif", "F8", "GIF recording lost"}};

// XDG_PICTURES_DIR as the desktop's user-dirs.dirs sets it
// (XDG_PICTURES_DIR="$HOME/Pictures" or an absolute path), into out;
// 0 found, -1 when the file or the line is not there.
int userdirs(const char *home, char *out, size_t n) {
  char path[1024];
  const char *cfg = getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of home; with neither, w is -1 and the
  // next check gives up.
  int w = (cfg && cfg[0] == '/') ? snprintf(path, sizeof path, "%s/user-dirs.dirs", cfg)
          : home                 ? snprintf(path, sizeof path, "%s/.config/user-dirs.dirs", home)
                                 : -1;
  if (w < 0 || size_t(w) >= sizeof path) return -1;
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[1024];
  int found = -1;
  // The first usable line wins. A value that is refused or does not fit leaves found at -1, and
  // the search goes on to later lines.
  while (found != 0 && fgets(line, sizeof line, f)) {
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (strncmp(p, "XDG_PICTURES_DIR=", 17) != 0) continue;
    p += 17;
    char val[1024];
    size_t v = 0;
    int quoted = *p == '"';
    if (quoted) p++;
    for (; *p && *p != '\n' && v + 1 < sizeof val; p++) {
      if (quoted && *p == '"') break;
      // A backslash is dropped and the character after it taken as it is, so \" inside a quoted
      // value does not end it.
      if (*p == '\\' && p[1]) p++;
      val[v++] = *p;
    }
    val[v] = 0;
    // The character after $HOME must be a slash or the end, so $HOMES/x is refused. With home
    // "/home/u", "$HOME/Pictures" becomes "/home/u/Pictures".
    if (strncmp(val, "$HOME", 5) == 0 && (val[5] == '/' || val[5] == 0) && home)
      w = snprintf(out, n, "%s%s", home, val + 5);
    else if (val[0] == '/')
      w = snprintf(out, n, "%s", val);
    else
      continue;
    found = (w < 0 || size_t(w) >= n) ? -1 : 0;
  }
  fclose(f);
  return found;
}

}  // namespace

void pic_screenshot(const uint8_t *lum, int scale, picnote *note) {
  *note = picnote{};
  char dir[512], native[600], big[600], tag[16];
  // On failure dir holds the reason instead of a path, which is why it goes into the message.
  if (pic_dir(dir, sizeof dir) != 0) {
    both(note, "no screenshot: %s", dir);
    return;
  }
  snprintf(tag, sizeof tag, "-x%d", scale);
  if (freshname(native, sizeof native, dir, "", ".png") != 0 ||
      freshname(big, sizeof big, dir, tag, ".png") != 0) {
    both(note, "no screenshot: no free name in %s", dir);
    return;
  }
  int rc = writeshot(native, big, lum, scale);
  const char *name = filename(native);
  if (rc == -1) {
    both(note, "no screenshot: %s cannot be written", native);
  } else if (rc == -2) {
    snprintf(note->screen, sizeof note->screen,
             "screenshot saved: %s (the enlarged copy cannot be written)", name);
    snprintf(note->log, sizeof note->log, "screenshot %s (the enlarged copy cannot be written)",
             native);
  } else {
    snprintf(note->screen, sizeof note->screen, "screenshot saved: %s", name);
    snprintf(note->log, sizeof note->log, "screenshot %s and %s", native, big);
  }
}

int pic_recstart(recorder *r, reckind kind, const uint8_t *lum, uint32_t sample, double hz,
                 picnote *note) {
  *note = picnote{};
  const recname &w = recnames[kind];
  char dir[512], path[600], err[700];
  if (pic_dir(dir, sizeof dir) != 0) {
    both(note, "no recording: %s", dir);
    return 0;
  }
  if (freshname(path, sizeof path, dir, "-rec", w.ext) != 0) {
    both(note, "no recording: no free name in %s", dir);
    return 0;
  }
  // rec_start clears the whole recorder, so r must not hold a running recording here.
  if (rec_start(r, kind, path, PIC_RECSCALE, hz, err, sizeof err) != 0) {
    both(note, "no recording: %s", err);
    return 0;
  }
  // Nothing is pending yet, so this only stores lum as the held picture and notes its sample; no
  // frame is written until a later call.
  rec_frame(r, lum, sample, err, sizeof err);
  snprintf(note->screen, sizeof note->screen, "recording to %s (%s stops)", filename(path), w.key);
  snprintf(note->log, sizeof note->log, "recording to %s", path);
  return 1;
}

int pic_recframe(recorder *r, const uint8_t *lum, uint32_t sample, picnote *note) {
  *note = picnote{};
  char err[700];
  if (rec_frame(r, lum, sample, err, sizeof err) == 0) return 1;
  // rec_abort touches only r->out, so r->kind still picks the right word below.
  rec_abort(r);
  both(note, "%s: %s", recnames[r->kind].lost, err);
  return 0;
}

void pic_recstop(recorder *r, uint32_t sample, picnote *note) {
  *note = picnote{};
  char err[700];
  if (rec_stop(r, sample, err, sizeof err) != 0) {
    both(note, "%s: %s", recnames[r->kind].lost, err);
    return;
  }
  // The count is read after rec_stop, which may write the held picture as one more frame.
  const char *frames = r->frames == 1 ? "frame" : "frames";
  snprintf(note->screen, sizeof note->screen, "recording saved: %s (%u %s)", filename(r->out.path),
           r->frames, frames);
  snprintf(note->log, sizeof note->log, "recording %s (%u %s)", r->out.path, r->frames, frames);
}

int pic_dir(char *out, size_t n) {
  const char *dir = getenv("XDG_PICTURES_DIR");
  const char *home = getenv("HOME");
  // An empty HOME counts as unset, otherwise the fallback would become "/Pictures" at the root.
  if (home && !home[0]) home = nullptr;
  int w;
  if (dir && dir[0] == '/') {
    w = snprintf(out, n, "%s", dir);
  } else if (userdirs(home, out, n) == 0) {
    w = int(strlen(out));
  } else {
    if (!home) {
      snprintf(out, n, "neither XDG_PICTURES_DIR nor HOME is set");
      return -1;
    }
    w = snprintf(out, n, "%s/Pictures", home);
  }
  if (w < 0 || size_t(w) >= n) {
    snprintf(out, n, "pictures folder name too long");
    return -1;
  }
  // Trailing slashes go, so that freshname's "%s/pixdev" does not double them; len > 1 keeps a
  // plain "/" whole.
  size_t len = strlen(out);
  while (len > 1 && out[len - 1] == '/') out[--len] = 0;
  if (fileout_mkdirs(out) != 0) {
    // The reason is built in why first, because out is both its source and its destination and
    // snprintf must not read the buffer it writes.
    char why[600];
    snprintf(why, sizeof why, "%s: %s", out, strerror(errno));
    snprintf(out, n, "%s", why);
    return -1;
  }
  return 0;
}
