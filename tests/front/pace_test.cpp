// How often the window looks at the panel and how long a picture stays.
#include <gtest/gtest.h>

#include "front/loop.h"

namespace {

constexpr double AT60 = 1e6 / 60, AT144 = 1e6 / 144;

TEST(Pace, LooksOncePictureInStepWithTheSamples) {
  const struct {
    const char *name;
    double hz, frameus;
    int everysample;
    double lookus;
    int lookstep, drawstep, locked;
  } cases[] = {
      {"own pace: every other sample", 64, AT60, 0, 31250, 2, 2, 1},
      {"own pace on a fast display", 64, AT144, 0, 31250, 2, 2, 1},
      {"own pace recording: every sample looked at", 64, AT60, 1, 15625, 1, 2, 1},
      {"fast: a picture a display frame", 256, AT60, 0, 15625, 4, 4, 1},
      {"fast recording", 256, AT60, 1, 15625, 4, 4, 1},
      {"half speed: looks unlocked, 25 a second", 32, AT60, 0, LOOK_MAX_US, 2, 2, 0},
      {"half speed recording", 32, AT60, 1, 31250, 1, 2, 1},
      {"crawl", 0.64, AT60, 0, LOOK_MAX_US, 2, 2, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    looppace p = loop_pace(k.hz, k.frameus, k.everysample);
    EXPECT_DOUBLE_EQ(p.sampleus, 1e6 / k.hz);
    EXPECT_DOUBLE_EQ(p.lookus, k.lookus);
    EXPECT_EQ(p.lookstep, k.lookstep);
    EXPECT_EQ(p.drawstep, k.drawstep);
    EXPECT_EQ(p.locked, k.locked);
  }
}

TEST(Pace, APictureStaysItsSamplesUnlessTheLooksAreUnlocked) {
  const looppace own = loop_pace(64, AT60, 0), rec = loop_pace(64, AT60, 1),
                 crawl = loop_pace(0.64, AT60, 0);
  // Looking every other sample: one sample early is nearer than a look late.
  EXPECT_TRUE(loop_redraw(own, 1));
  EXPECT_TRUE(loop_redraw(own, 2));
  // Looking every sample: the picture waits for its second sample.
  EXPECT_TRUE(loop_redraw(rec, 0));  // a change without a sample: nothing to wait for
  EXPECT_TRUE(loop_redraw(own, 0));
  EXPECT_FALSE(loop_redraw(rec, 1));
  EXPECT_TRUE(loop_redraw(rec, 2));
  EXPECT_TRUE(loop_redraw(rec, 5));
  EXPECT_TRUE(loop_redraw(crawl, 1));
}

}  // namespace
