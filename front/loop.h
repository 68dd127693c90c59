// loop.h: what the window and the terminal view share: the key map, the
// front-end commands (help, screenshot, recording, pause, frame step, fast,
// run again, quit), the message line and the device's state as last
// seen.
//
// A front end feeds host key events in by name and calls loop_frame once a
// frame; it then draws lum[], and the texts loop_title, loop_status and
// loop_help give.
#pragma once

#include <cstdint>

#include "front/front.h"
#include "front/hostkeys.h"
#include "front/recorder.h"

constexpr double FAST_FACTOR = 4.0;  // Tab held: device time runs this much faster
constexpr int MSG_MS = 4000;         // how long a message stays on screen

struct frontloop {
  frontview *view;
  hostmap map;
  frontstatus st;
  uint8_t lum[FRONT_W * FRONT_H];
  uint32_t sample;  // panel sample number of lum[]
  int shotscale;    // scale of the enlarged screenshot
  int help, paused, fast, quit;
  int steps;      // ticks stepped since the pause began
  int endhidden;  // the player put the end-of-program text away
  int recording;
  recorder rec;
  int gifing;  // a GIF recording as well (F8)
  recorder gif;
  char msg[600];
  uint64_t msguntil;                   // monotonic ms
  uint8_t held[16][8];                 // host keys holding each matrix position
  char down[KEYMAP_MAX][KEYNAME_LEN];  // host keys down on the device's behalf
  int ndown;
  int quiet;        // 1: messages only on screen, not on standard error
  int inspect;      // 1: the inspector panel is open (F3)
  inspectrec insp;  // what it shows, read once a frame while it is open
};

// Milliseconds of the monotonic clock.
uint64_t loop_now();

// Sets up c for view: the built-in key map with the user's remap file on
// top (bad lines reported on stderr), and a first look at the device.
void loop_init(frontloop *c, frontview *view);

// A host key went down (down = 1) or up (0). Device keys are passed on;
// the front end's own keys act on key-down. Once the program has ended, a
// key other than R, Q and the front end's own puts the end text away.
void loop_key(frontloop *c, const char *host, int down);

// Opens (open = 1) or closes the inspector panel; a view without an
// inspector says so instead.
void loop_inspect(frontloop *c, int open);

// Runs again what was run (R at the end, Ctrl+R at any time): the view's
// relaunch, the pause and the end text put away.
void loop_restart(frontloop *c);

// Lets go of every device key held (the window lost the focus).
void loop_releaseall(frontloop *c);

// Once a frame: reads the panel and the program's state (and the
// inspector's, while it is open), feeds a recording.
void loop_frame(frontloop *c);

// The speed factor of device time the front end asks for: the one chosen
// on the command line, FAST_FACTOR times that while Tab is held.
double loop_speed(const frontloop *c);

// How often a front end looks at the panel, and how long a picture stays.
struct looppace {
  double sampleus;  // microseconds from one panel sample to the next
  double lookus;    // and from one look at the panel to the next
  int lookstep;     // samples from one look to the next
  int drawstep;     // samples a picture stays, at least
  int locked;       // 1: the looks keep step with the samples (lookus = lookstep x sampleus)
};
constexpr double LOOK_MAX_US = 40000;  // the panel is looked at 25 times a second at least

// The pace for a panel of samplehz samples a second of host time (its rate
// times the speed) on a display that shows a frame every refreshus: a
// picture stays at least two samples, and as many as make up a display
// frame; the looks come once a picture (once a sample while everysample,
// for a recording), and never more than LOOK_MAX_US apart, which unlocks
// them from the samples.
looppace loop_pace(double samplehz, double refreshus, int everysample);

// Whether a look that finds the panel changed, samples samples after the
// picture shown, shows the new one: when waiting for the next look would
// keep the old one more than drawstep samples, or when no sample came (the
// change comes from elsewhere, and waiting brings nothing); at every look
// once the looks are unlocked (slow device time).
int loop_redraw(const looppace &p, uint32_t samples);

// Ends the session: stops a recording (keeping it), lets go of the keys,
// resumes device time.
void loop_done(frontloop *c);

// 1 when host is a key with a meaning while held (a device key, Tab), 0 for
// the front end's one-shot keys (help, pause, screenshot...).
int loop_holds(const frontloop *c, const char *host);

// Shows a message for MSG_MS and prints it on standard error, so that
// standard output carries only what the device programs write.
void loop_say(frontloop *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The window title or status line: "pixdev: PIXVM running", "... paused",
// "... ended, status 1", with the view's note while the program runs
// ("(waits skipped)"), and recording and fast marks.
void loop_title(const frontloop *c, char *out, size_t n);

// The help text: the device keys of the map, then the front end's own keys.
void loop_help(const frontloop *c, char *out, size_t n);

// The status text, "" for none: the end of the program with the keys to go
// on (until put away), or the pause with its keys, then the message.
void loop_status(const frontloop *c, char *out, size_t n);
