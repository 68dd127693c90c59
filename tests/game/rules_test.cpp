// The game's rules, run on the real chunk: the chunk is loaded by the
// runtime's own loader into a Lua state whose table g records every call and
// answers g.key from a per-pass key plan. Frames are counted at g.refresh.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "game/gamechunk.h"
#include "tests/game/model.h"
#include "runtime/lua/envlib.h"
#include "runtime/lua/luaapi.h"

namespace {

struct Call {
  std::string fn;
  std::vector<float> n;  // number arguments (lua_tonumber of each)
  std::string s;         // a string argument as lua_tolstring gives it
  bool str = false;
};

enum Phase { STARTUP, TITLE, SETUP, PLAY, END };

// Which keys are down: asked with the phase, the pass (title passes and play
// frames count from 1) and the key's matrix position.
using Plan = std::function<bool(Phase, int pass, int row, int col)>;

struct Trace {
  std::vector<Call> startup;              // up to the menu's first key test
  std::vector<std::vector<Call>> title;   // each title pass, from its key test
  std::vector<Call> setup;                // speeds and the play screen
  std::vector<std::vector<Call>> frames;  // each play frame, from its quit test
  std::vector<Call> end;                  // from the quit test that ends play
  int levelatplay = 0, Aatplay = 0;
  std::vector<int> level;  // global level at each frame's refresh
  int status = -1;
  std::string error;
};

struct Recorder {
  Trace run;
  Plan plan;
  int quitafter = 0;  // frames to play before the quit key is seen
  float randval = 0;
  Phase phase = STARTUP;

  std::vector<Call> &calls() {
    switch (phase) {
      case STARTUP:
        return run.startup;
      case TITLE:
        return run.title.back();
      case SETUP:
        return run.setup;
      case PLAY:
        return run.frames.back();
      default:
        return run.end;
    }
  }
};
Recorder *rec;

int number(lua_State *L, const char *name) {
  lua_getglobal(L, name);
  int v = int(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return v;
}

void record(lua_State *L, const char *fn) {
  Call c;
  c.fn = fn;
  for (int i = 1; i <= lua_gettop(L); i++) {
    if (lua_type(L, i) == LUA_TSTRING) {
      size_t len;
      const char *p = lua_tolstring(L, i, &len);
      c.s.assign(p, len);
      c.str = true;
    } else if (i == 3 && std::string(fn) == "letter") {
      c.s = lua_tostring(L, i);  // the number as the runtime formats it
      c.str = true;
    } else {
      c.n.push_back(float(lua_tonumber(L, i)));
    }
  }
  rec->calls().push_back(c);
}

int f_key(lua_State *L) {
  int row = int(lua_tonumber(L, 1)), col = int(lua_tonumber(L, 2));
  Recorder &r = *rec;
  // A title pass begins at its validate test, a frame at its quit test.
  if ((r.phase == STARTUP || r.phase == TITLE) && row == 1 && col == 5) {
    r.phase = TITLE;
    r.run.title.emplace_back();
  }
  if ((r.phase == SETUP || r.phase == PLAY) && row == 10 && col == 1) {
    if (r.phase == SETUP) {
      r.run.levelatplay = number(L, "level");
      r.run.Aatplay = number(L, "A");
    }
    r.phase = int(r.run.frames.size()) < r.quitafter ? PLAY : END;
    if (r.phase == PLAY) r.run.frames.emplace_back();
  }
  record(L, "key");
  bool down;
  if (row == 10 && col == 1)
    down = r.phase == END;
  else {
    int pass = r.phase == TITLE ? int(r.run.title.size()) : int(r.run.frames.size());
    down = r.plan && r.plan(r.phase, pass, row, col);
  }
  if (r.phase == TITLE && row == 1 && col == 5 && down) r.phase = SETUP;
  lua_pushnumber(L, down ? 1 : 0);
  return 1;
}

int f_refresh(lua_State *L) {
  record(L, "refresh");
  if (rec->phase == PLAY) rec->run.level.push_back(number(L, "level"));
  return 0;
}

int f_random(lua_State *L) {
  record(L, "random");
  lua_pushnumber(L, rec->randval);
  return 1;
}

#define RECORDER(name)         \
  int f_##name(lua_State *L) { \
    record(L, #name);          \
    return 0;                  \
  }
RECORDER(state)
RECORDER(pixl)
RECORDER(clear)
RECORDER(sprite)
RECORDER(letter)
RECORDER(setcolor)
RECORDER(cont)
RECORDER(fill)
RECORDER(wait)
RECORDER(print)
RECORDER(tstpixel)
RECORDER(misc)
RECORDER(inputnum)
RECORDER(int)

const luaL_Reg fakeg[] = {
    {"print", f_print},       {"key", f_key},           {"pixl", f_pixl},
    {"sprite", f_sprite},     {"tstpixel", f_tstpixel}, {"clear", f_clear},
    {"setcolor", f_setcolor}, {"letter", f_letter},     {"misc", f_misc},
    {"wait", f_wait},         {"fill", f_fill},         {"refresh", f_refresh},
    {"random", f_random},     {"inputnum", f_inputnum}, {"cont", f_cont},
    {"int", f_int},           {"state", f_state},       {nullptr, nullptr}};

// Runs the whole game: the plan answers the keys, play lasts `frames` frames.
Trace play(const Plan &plan, int frames, int randval = 3) {
  Recorder r;
  r.plan = plan;
  r.quitafter = frames;
  r.randval = float(randval);
  rec = &r;
  lua_State *L = luaL_newstate();
  luaL_register(L, "g", fakeg);
  rt_opentable(L);
  rt_openlib(L);
  r.run.status = rt_loadbytes(L, gamechunk, gamechunk_size, "?");
  if (r.run.status == 0) r.run.status = lua_pcall(L, 0, LUA_MULTRET, 0);
  if (r.run.status != 0 && lua_isstring(L, -1)) r.run.error = lua_tostring(L, -1);
  lua_close(L);
  rec = nullptr;
  return r.run;
}

bool isrow(int row, int col, int r, int c) { return row == r && col == c; }

// Keys held for the whole run.
Plan hold(std::vector<std::pair<int, int>> keys) {
  return [keys](Phase, int, int row, int col) {
    for (auto [r, c] : keys)
      if (row == r && col == c) return true;
    return false;
  };
}

// Validate in the title menu, no key in play.
bool idle(Phase ph, int, int row, int col) { return ph == TITLE && isrow(row, col, 1, 5); }

const std::pair<int, int> VALIDATE{1, 5}, LEFT{9, 1}, RIGHT{9, 4}, UP{9, 2}, DOWN{9, 3};
const std::pair<int, int> DIGIT[10] = {{1, 1}, {2, 1}, {2, 2}, {2, 3}, {3, 1},
                                       {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}};

std::vector<const Call *> named(const std::vector<Call> &calls, const char *fn) {
  std::vector<const Call *> out;
  for (const Call &c : calls)
    if (c.fn == fn) out.push_back(&c);
  return out;
}

// The score drawn in a frame: the letter call at (100, 15).
std::string score(const std::vector<Call> &frame) {
  for (const Call *c : named(frame, "letter"))
    if (c->n.size() >= 2 && c->n[0] == 100 && c->n[1] == 15) return c->s;
  return "?";
}

// The crosshair drawn in a frame: the sprite of slot 2, as (aimx, aimy).
std::pair<int, int> aim(const std::vector<Call> &frame) {
  for (const Call *c : named(frame, "sprite"))
    if (!c->str && c->n.size() == 3 && c->n[2] == 2) return {int(c->n[0]) + 1, int(c->n[1]) + 1};
  return {-999, -999};
}

// ---- start-up and title menu ------------------------------------------------

TEST(GameStart, GreyModeContrastThenTitleBackground) {
  Trace r = play(hold({VALIDATE}), 1);
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_GE(r.startup.size(), 3u);
  EXPECT_EQ(r.startup[0].fn, "setcolor");
  EXPECT_EQ(r.startup[0].n, std::vector<float>{2});
  for (int i : {1, 2}) {
    EXPECT_EQ(r.startup[size_t(i)].fn, "cont");
    EXPECT_EQ(r.startup[size_t(i)].n, std::vector<float>{-1});
  }
  // clear, fill(1), the frame of 2 x 128 + 2 x 63 dots in colour 3, save.
  std::vector<Call> rest(r.startup.begin() + 3, r.startup.end());
  ASSERT_EQ(rest.size(), 2u + 382u + 1u);
  EXPECT_EQ(rest[0].fn, "clear");
  EXPECT_EQ(rest[1].fn, "fill");
  EXPECT_EQ(rest[1].n, std::vector<float>{1});
  EXPECT_EQ(rest[2].n, (std::vector<float>{1, 1, 3}));
  EXPECT_EQ(rest[3].n, (std::vector<float>{1, 64, 3}));
  EXPECT_EQ(rest[256 + 2].n, (std::vector<float>{128, 1, 3}));
  EXPECT_EQ(rest[256 + 3].n, (std::vector<float>{1, 1, 3}));
  EXPECT_EQ(rest[2 + 381].n, (std::vector<float>{1, 63, 3}));
  EXPECT_EQ(rest.back().fn, "state");
  EXPECT_EQ(rest.back().n, std::vector<float>{1});
}

TEST(GameTitle, ValidateAtOnceStartsLevel20WithoutTexts) {
  Trace r = play(hold({VALIDATE}), 1);
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.levelatplay, 20);
  EXPECT_EQ(r.Aatplay, 1);
  // Only the key test of the first pass: no refresh, no text.
  ASSERT_EQ(r.title.size(), 1u);
  EXPECT_TRUE(named(r.title[0], "refresh").empty());
  EXPECT_TRUE(named(r.title[0], "letter").empty());
}

TEST(GameTitle, TextsFromTheSecondPassAndTheLevelDigit) {
  // Digit 5 from the start, validate at pass 4.
  Trace r = play(
      [](Phase ph, int pass, int row, int col) {
        if (ph != TITLE) return false;
        return isrow(row, col, 3, 2) || (pass >= 4 && isrow(row, col, 1, 5));
      },
      1);
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(r.title.size(), 4u);
  for (int p = 0; p < 3; p++) {
    const auto &pass = r.title[size_t(p)];
    // key test, refresh, clear, restore, then the four texts: the refresh
    // opens the pass, so the first refresh shows the background alone.
    ASSERT_GE(pass.size(), 8u);
    EXPECT_EQ(pass[1].fn, "refresh");
    EXPECT_EQ(pass[2].fn, "clear");
    EXPECT_EQ(pass[3].fn, "state");
    EXPECT_EQ(pass[3].n, std::vector<float>{2});
    auto letters = named(pass, "letter");
    ASSERT_EQ(letters.size(), 4u);
    EXPECT_EQ(letters[0]->s, "DEMARRER");
    EXPECT_EQ(letters[0]->n, (std::vector<float>{40, 30}));
    EXPECT_EQ(letters[1]->s, "NIVEAU");
    EXPECT_EQ(letters[1]->n, (std::vector<float>{40, 40}));
    EXPECT_EQ(letters[2]->s, "DEVELOPPE PAR ZOL");
    EXPECT_EQ(letters[2]->n, (std::vector<float>{5, 55}));
    EXPECT_EQ(letters[3]->n, (std::vector<float>{70, 40}));
    EXPECT_EQ(letters[3]->s, p == 0 ? "1" : "5");
  }
  EXPECT_EQ(r.levelatplay, 40);
}

TEST(GameTitle, DigitsPickLevelsLowestWinsReleaseKeeps) {
  struct Case {
    std::vector<int> digits;  // held during pass 1 only
    int level;
  } cases[] = {{{1}, 20}, {{2}, 25}, {{3}, 30}, {{4}, 35},    {{5}, 40},       {{6}, 45},
               {{7}, 50}, {{8}, 55}, {{9}, 60}, {{9, 3}, 30}, {{8, 2, 6}, 25}, {{0}, 20}};
  for (const Case &c : cases) {
    Trace r = play(
        [&c](Phase ph, int pass, int row, int col) {
          if (ph != TITLE) return false;
          if (pass == 1)
            for (int d : c.digits)
              if (isrow(row, col, DIGIT[d].first, DIGIT[d].second)) return true;
          return pass >= 5 && isrow(row, col, 1, 5);
        },
        0);
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.levelatplay, c.level) << "digits " << c.digits[0];
  }
}

// ---- play ---------------------------------------------------------------------

TEST(GamePlay, ScreenSetupAndFrameShape) {
  Trace r = play(idle, 2);
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(r.frames.size(), 2u);
  const auto &f = r.frames[0];
  // the quit key, the escape test (no call), 4 crosshair keys, 5 balloons, the crosshair,
  // the score, the validate key, refresh, clear, restore.
  std::vector<std::string> fns;
  for (const Call &c : f) fns.push_back(c.fn);
  std::vector<std::string> want = {"key",    "key",     "key",    "key",    "key",    "sprite",
                                   "sprite", "sprite",  "sprite", "sprite", "sprite", "letter",
                                   "key",    "refresh", "clear",  "state"};
  EXPECT_EQ(fns, want);
  const int bx[5] = {60, 40, 20, 1, 80}, by[5] = {40, 20, 60, 40, 60};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(f[size_t(5 + i)].n, (std::vector<float>{float(bx[i]), float(by[i]), 1}));
  EXPECT_EQ(aim(f), (std::pair<int, int>{70, 32}));
  EXPECT_EQ(score(f), "1");
}

TEST(GamePlay, ScoreTicksAfterTenFramesThenEveryNine) {
  Trace r = play(idle, 40, 0);
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(r.frames.size(), 40u);
  for (int f = 1; f <= 40; f++) {
    int want = f <= 10 ? 1 : f <= 19 ? 2 : f <= 28 ? 3 : f <= 37 ? 4 : 5;
    EXPECT_EQ(score(r.frames[size_t(f - 1)]), std::to_string(want)) << "frame " << f;
  }
}

TEST(GamePlay, CrosshairTwoPixelsPerKeyOppositesCancel) {
  struct Case {
    std::vector<std::pair<int, int>> keys;
    int dx, dy;
  } cases[] = {{{LEFT}, -2, 0},       {{RIGHT}, 2, 0},       {{UP}, 0, -2},
               {{DOWN}, 0, 2},        {{LEFT, RIGHT}, 0, 0}, {{UP, DOWN}, 0, 0},
               {{RIGHT, DOWN}, 2, 2}, {{LEFT, UP}, -2, -2}};
  for (const Case &c : cases) {
    auto keys = c.keys;
    Trace r = play(
        [keys](Phase ph, int, int row, int col) {
          if (ph == TITLE) return isrow(row, col, 1, 5);
          for (auto [kr, kc] : keys)
            if (row == kr && col == kc) return true;
          return false;
        },
        60);
    ASSERT_EQ(r.status, 0) << r.error;
    // The keys are seen before the draw: frame f shows the crosshair moved f times,
    // without bound (frame 60 is far off the screen to the left or right).
    for (int f : {1, 2, 60})
      EXPECT_EQ(aim(r.frames[size_t(f - 1)]), (std::pair<int, int>{70 + f * c.dx, 32 + f * c.dy}))
          << "frame " << f << " dx " << c.dx << " dy " << c.dy;
  }
}

// With fixed speeds (level 20, rand 0: every bspeed -35) balloon 1 starts at
// by 40 under the crosshair at (70, 32); holding validate it must burst at
// the first frame its square holds (70, 32) strictly inside: by 31, not 32.
TEST(GamePlay, ShotStrictlyInsideBurstsAndReturnsBalloon) {
  Trace r = play(hold({VALIDATE}), 80, 0);
  ASSERT_EQ(r.status, 0) << r.error;
  int hitframe = 0;
  for (size_t f = 0; f < r.frames.size() && !hitframe; f++) {
    auto sprites = named(r.frames[f], "sprite");
    if (sprites.size() < 7) continue;
    const Call *burst = sprites[6];
    ASSERT_TRUE(burst->str);
    std::vector<uint8_t> bytes(burst->s.begin(), burst->s.end());
    EXPECT_EQ(bytes, sprites::pop());
    // The balloon drawn this frame was at by 31, the burst drawn there too.
    EXPECT_EQ(sprites[0]->n, (std::vector<float>{60, 31, 1}));
    EXPECT_EQ(burst->n, (std::vector<float>{60, 31}));
    // clear before the burst, after the score: only the burst is shown.
    std::vector<std::string> fns;
    for (const Call &c : r.frames[f]) fns.push_back(c.fn);
    auto it = std::find(fns.begin(), fns.end(), "letter");
    ASSERT_NE(it, fns.end());
    EXPECT_EQ(*(it + 1), "key");
    EXPECT_EQ(*(it + 2), "clear");
    EXPECT_EQ(*(it + 3), "sprite");
    EXPECT_EQ(*(it + 4), "refresh");
    hitframe = int(f) + 1;
  }
  ASSERT_GT(hitframe, 0);
  // Next frame: balloon 1 back at by 70 in column 60, the others unchanged, score untouched.
  const auto &next = r.frames[size_t(hitframe)];
  EXPECT_EQ(named(next, "sprite")[0]->n, (std::vector<float>{60, 70, 1}));
  EXPECT_EQ(named(next, "sprite").size(), 6u);
  // Balloon 1 reached by 32 (aimy on its top edge) a frame or more before.
  bool edge = false;
  for (int f = 0; f < hitframe - 1; f++)
    edge |= named(r.frames[size_t(f)], "sprite")[0]->n[1] == 32;
  EXPECT_TRUE(edge);
}

// Shots along balloon 1's columns (bx 60): the crosshair, moved k frames
// left or right from aimx 70 while validate is held, meets the balloon as it
// rises; columns 61 to 75 hit, 60 and 76 miss.
TEST(GamePlay, LeftAndRightEdgesOfTheSquareMiss) {
  struct Case {
    std::pair<int, int> key;
    int frames;
    int aimx;
    bool hit;
  } cases[] = {
      {LEFT, 5, 60, false}, {LEFT, 4, 62, true}, {RIGHT, 2, 74, true}, {RIGHT, 3, 76, false}};
  for (const Case &c : cases) {
    Trace r = play(
        [&c](Phase ph, int pass, int row, int col) {
          if (row == 1 && col == 5) return true;
          return ph == PLAY && pass <= c.frames && row == c.key.first && col == c.key.second;
        },
        60, 0);
    ASSERT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(aim(r.frames.back()).first, c.aimx);
    bool hit = false;
    for (const auto &f : r.frames) hit |= named(f, "sprite").size() == 7;
    EXPECT_EQ(hit, c.hit) << "aimx " << c.aimx;
  }
}

TEST(GamePlay, EscapeSetsScoreToOneAndPutsBalloonBack) {
  // Balloon 2 starts at by 20 and rises 35/100 pixel a frame (level 20, rand 0).
  Trace r = play(idle, 200, 0);
  ASSERT_EQ(r.status, 0) << r.error;
  int escape = 0;
  for (size_t f = 1; f < r.frames.size() && !escape; f++)
    if (named(r.frames[f], "sprite")[1]->n[1] == 70) escape = int(f);
  ASSERT_GT(escape, 0);
  // Drawn at -20, risen to -21 after that frame, put back before the next draw.
  EXPECT_EQ(named(r.frames[size_t(escape - 1)], "sprite")[1]->n[1], -20);
  EXPECT_EQ(named(r.frames[size_t(escape)], "sprite")[1]->n[0], 40);
  EXPECT_EQ(score(r.frames[size_t(escape)]), "1");
  EXPECT_NE(score(r.frames[size_t(escape - 1)]), "1");
}

TEST(GameEnd, QuitShowsTheScoreWaitsAndSwitchesGreyOff) {
  Trace r = play(idle, 25, 0);
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(r.frames.size(), 25u);
  std::vector<std::string> fns;
  for (const Call &c : r.end) fns.push_back(c.fn);
  std::vector<std::string> want = {"key",     "clear", "letter",  "letter",
                                   "refresh", "wait",  "setcolor"};
  ASSERT_EQ(fns, want);
  EXPECT_EQ(r.end[2].n, (std::vector<float>{10, 30}));
  EXPECT_EQ(r.end[2].s, "SCORE:");
  EXPECT_EQ(r.end[3].n, (std::vector<float>{50, 30}));
  EXPECT_EQ(r.end[3].s, "3");  // ticks at frames 10 and 19
  EXPECT_EQ(r.end[5].n, std::vector<float>{1000});
  EXPECT_EQ(r.end[6].n, std::vector<float>{1});
}

// The chunk against the model frame by frame.
void compare(const Trace &r, model::Game g, const std::vector<model::Keys> &keys) {
  ASSERT_EQ(r.frames.size(), keys.size());
  for (size_t f = 0; f < keys.size(); f++) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    model::Shown s = g.pass(keys[f], nullptr);
    auto sprites = named(r.frames[f], "sprite");
    ASSERT_EQ(sprites.size(), s.hit ? 7u : 6u);
    for (int i = 0; i < 5; i++)
      ASSERT_EQ(sprites[size_t(i)]->n, (std::vector<float>{float(s.bx[i]), float(s.by[i]), 1}))
          << "balloon " << i + 1;
    ASSERT_EQ(aim(r.frames[f]), (std::pair<int, int>{s.aimx, s.aimy}));
    ASSERT_EQ(score(r.frames[f]), std::to_string(s.score));
    ASSERT_EQ(r.level[f], s.level);
  }
}

bool pressed(const model::Keys &k, int row, int col) {
  return (isrow(row, col, 9, 1) && k.left) || (isrow(row, col, 9, 4) && k.right) ||
         (isrow(row, col, 9, 2) && k.up) || (isrow(row, col, 9, 3) && k.down) ||
         (isrow(row, col, 1, 5) && k.validate);
}

TEST(GamePlay, MatchesTheRulesUnderChangingKeys) {
  std::vector<model::Keys> keys(1500);
  uint32_t x = 12345;
  for (auto &k : keys) {
    x = x * 1103515245u + 12345u;
    uint32_t b = x >> 16;
    k = {bool(b & 1), bool(b & 2), bool(b & 4), bool(b & 8), (b & 48) != 0};
  }
  Trace r = play(
      [&keys](Phase ph, int pass, int row, int col) {
        if (ph == TITLE) return isrow(row, col, 1, 5);
        return pressed(keys[size_t(pass - 1)], row, col);
      },
      int(keys.size()), 4);
  ASSERT_EQ(r.status, 0) << r.error;
  model::Game g;
  g.randval = 4;
  g.dess();
  compare(r, g, keys);
}

// A pilot that visits each balloon in turn and holds the crosshair on
// points of its square's edges and just inside them, shooting only when it
// is there: the squares must hit strictly inside, for every balloon.
TEST(GamePlay, MatchesTheRulesAlongTheEdges) {
  model::Game pilot;
  pilot.randval = 2;
  pilot.dess();
  const model::Game start = pilot;
  const int off[] = {0, 1, 2, 15, 16, 8};
  std::vector<model::Keys> keys;
  auto plan = [&](Phase ph, int pass, int row, int col) {
    if (ph == TITLE) return isrow(row, col, 1, 5);
    while (int(keys.size()) < pass) {
      int n = int(keys.size());
      int t = (n / 60) % 5, ox = off[(n / 300) % 6], oy = off[(n / 60 + n / 1800) % 6];
      int tx = pilot.bx[t] + ox, ty = pilot.by[t] + oy;
      model::Keys k;
      k.left = pilot.aimx > tx + 1;
      k.right = pilot.aimx < tx - 1;
      k.up = pilot.aimy > ty + 1;
      k.down = pilot.aimy < ty - 1;
      k.validate = !(k.left || k.right || k.up || k.down);
      keys.push_back(k);
      pilot.pass(k, nullptr);
    }
    return pressed(keys[size_t(pass - 1)], row, col);
  };
  Trace r = play(plan, 3600, 2);
  ASSERT_EQ(r.status, 0) << r.error;
  compare(r, start, keys);
}

// An autopilot that chases the highest balloon and keeps shooting, planned
// from the model as play goes: the score passes 100, the level goes up by 10
// with new speeds, and the score starts again from 0, never shown above 100.
TEST(GamePlay, LevelUpAfterTheScorePasses100) {
  model::Game pilot;
  pilot.randval = 5;
  pilot.level = 40;
  pilot.dess();
  const model::Game start = pilot;
  std::vector<model::Keys> keys;
  auto plan = [&](Phase ph, int pass, int row, int col) {
    if (ph == TITLE) return isrow(row, col, 3, 2) || (pass >= 2 && isrow(row, col, 1, 5));
    while (int(keys.size()) < pass) {
      int t = -1;
      for (int i = 0; i < 5; i++)
        if (pilot.by[i] > -12 && (t < 0 || pilot.by[i] < pilot.by[t])) t = i;
      model::Keys k;
      k.validate = true;
      if (t >= 0) {
        int tx = pilot.bx[t] + 8, ty = pilot.by[t] + 7;
        k.left = pilot.aimx > tx + 1;
        k.right = pilot.aimx < tx - 1;
        k.up = pilot.aimy > ty + 1;
        k.down = pilot.aimy < ty - 1;
      }
      keys.push_back(k);
      pilot.pass(k, nullptr);
    }
    return pressed(keys[size_t(pass - 1)], row, col);
  };
  Trace r = play(plan, 2400, 5);
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(r.levelatplay, 40);
  compare(r, start, keys);

  int ups = 0;
  for (size_t f = 1; f < r.frames.size(); f++) {
    EXPECT_LE(std::stoi(score(r.frames[f])), 100);
    if (r.level[f] != r.level[f - 1]) {
      ups++;
      EXPECT_EQ(r.level[f], r.level[f - 1] + 10);
      EXPECT_EQ(score(r.frames[f]), "100");
      ASSERT_LT(f + 1, r.frames.size());
      EXPECT_EQ(score(r.frames[f + 1]), "0");
    }
  }
  EXPECT_GE(ups, 2);
}

}  // namespace
