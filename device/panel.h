// panel.h: the LCD panel and its controller.
//
// At every tick the panel takes a sample of the plane at the display start
// (physical PANEL_BASE + start, 1024 bytes), read in the layout the grey-mode
// port settings select: column layout in text mode (ports 4/2 = 04h/C3h),
// row layout in grey mode (02h/DBh). The liquid crystal is slow, so what the
// eye sees is the blend of the last two samples: a dot dark in both is ink,
// dark in one is half ink, and the contrast byte sets how dark ink is.
#pragma once

#include <cstdint>

#include "device/image.h"

// Takes a sample into the older slot of hw->sample and makes it the newest.
void panel_sample(const uint8_t *mem, hwpage *hw);

// The sample (1024 bytes into s) of the plane at physical address addr in
// the layout of mode (PANEL_TEXT or PANEL_GREY); the address space wraps
// around at 1 MiB, as the device's does.
void panel_sampleat(const uint8_t *mem, uint32_t addr, uint8_t mode, uint8_t *s);
// The same by the portable word-wise code, which panel_sampleat falls back
// on where the processor lacks SSE2 (text mode) or SSSE3 (grey mode), and
// which the tests compare with it.
void panel_samplewords(const uint8_t *mem, uint32_t addr, uint8_t mode, uint8_t *s);

// Rewrites hw->blend from the two samples and the contrast byte.
void panel_blend(const uint8_t *mem, hwpage *hw);

// What the panel shows of the screen planes as they are now, once they have
// stood for two samples: in grey mode planes 0 and 1 blended, in text mode
// the plane at the display start alone; the frame a report line's CRC
// covers, where the panel itself still shows the frame before.
void panel_still(const uint8_t *mem, const hwpage *hw, uint8_t lum[PANEL_H][PANEL_W]);

// Luminance (0 dark .. 255 light) of a dot that is dark in `dark` of the two
// samples (0, 1 or 2) at contrast byte c.
uint8_t panel_shade(int dark, uint8_t contrast);

// CRC32 of the 3072 bytes of screen planes 0, 1 and 2; with keep, the
// planes are also copied there, one after another, on the way.
uint32_t panel_crc(const uint8_t *mem, uint8_t *keep = nullptr);

// Whether screen planes 0, 1 and 2 are the 3072 bytes at keep (as
// panel_crc left them there).
bool panel_asbefore(const uint8_t *mem, const uint8_t *keep);

// Panel mode the port settings select.
uint8_t panel_mode(const hwpage *hw);

// Writes lum as a PNG (grey, 128 x 64, scaled by `scale`). 0 or -1.
int panel_pngof(const uint8_t lum[PANEL_H][PANEL_W], const char *path, int scale);
// The same of hw->blend.
int panel_png(const hwpage *hw, const char *path, int scale);
