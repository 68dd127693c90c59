-- scroll.lua: a scrolling playfield.  What does not move is drawn once and
-- kept with g.state(1); each frame g.state(2) puts it back into the back
-- buffer, cheaper than drawing it again.  What scrolls is drawn from
-- sprite slots (g.state(i, s) keeps a copy of the string in slot i, and
-- g.sprite(x, y, i) draws it), at positions that slide left a dot a frame.
-- Left and right set the speed; cancel ends.
--
-- g.sprite takes x as a byte: x = -3 would be 253, far right.  A tile
-- that has to begin left of the screen gets an anchor instead: the
-- ground tile's anchor dx is 16, so g.sprite(x + 16, y, 1) puts its left
-- edge at x, down to -16.  (pixc sprite made the tile with anchor 0; the
-- first byte was changed by hand.)

-- 16 x 8 bricks, one wide strip, anchor 16, 0.
local tile = "\16\0\8\16\0\0\255\255\255\255\247\239\255\255\8\16\247\239\255\255\8\16\0\0" ..
  "\255\255\255\255\255\254\255\255\0\1\255\254\255\255\0\1\255\254\255\255\0\1\0\0\255\255" ..
  "\255\255\0"
-- An 8 x 8 tree, one narrow strip, anchor 0, 0.
local tree = "\0\0\8\8\24\24\0<$\24~B<\255\129~~~\0\24\24\0\24\24\0\24\24\0\0"

local LEFT, RIGHT, CANCEL = {9, 1}, {9, 4}, {7, 4}
local function down(k) return g.key(k[1], k[2]) == 1 end

g.setcolor(0)
g.state(1, tile)
g.state(2, tree)

-- The still part: a half grey sky with the title, drawn once and kept.
g.clear()
g.fill(2)
g.letter(40, 4, "SCROLL")
g.state(1)

local offset, speed, was = 0, 1, {}
-- Whether key k went down this frame (see edges.lua).
local function pressed(k)
  local now, edge = down(k), down(k) and not was[k]
  was[k] = now
  return edge
end

for _ = 1, 150 do
  if down(CANCEL) then break end
  if pressed(LEFT) and speed > 0 then speed = speed - 1 end
  if pressed(RIGHT) and speed < 4 then speed = speed + 1 end
  offset = offset + speed

  g.state(2) -- the kept sky, back in the back buffer
  local shift = offset % 16
  for i = 0, 8 do -- nine tiles cover 128 dots however they are shifted
    g.sprite(16 * i - shift + 16, 56, 1)
  end
  -- Trees every 48 dots of the playfield, further than the screen is wide.
  local tshift = offset % 48
  for i = 0, 3 do
    local tx = 48 * i - tshift
    if tx >= 0 and tx < 128 then g.sprite(tx, 48, 2) end
  end
  g.letter(1, 14, "SPEED " .. speed)
  g.refresh()
  g.wait(2)
end
