// inspect.h: what PIXVM tells pixdev's inspector of its own state: the
// drawing mode, the script heap's figures and the sprite slots.
#pragma once

// Tells the platform (hc_onstate) from now on (on), or no longer (off).
void rt_inspect(bool on);
