-- bounce.lua: a ball bouncing in grey mode, until cancel is pressed.
--
-- The ball is a sprite string: anchor 0,0, 8 rows, one narrow strip of
-- 8 columns, each row three bytes (b0, b1, b2) and a 0 to end.  A bit in
-- b0 alone is black, in b1 alone half grey; no bit at all is transparent.
local ball = "\0\0\8\8" ..
  "\60\0\0" ..    -- ..####..
  "\66\60\0" ..   -- .#++++#.   # black (b0), + grey (b1)
  "\129\126\0" .. -- #++++++#
  "\129\126\0" ..
  "\129\126\0" ..
  "\129\126\0" ..
  "\66\60\0" ..
  "\60\0\0" ..
  "\0"

g.setcolor(0) -- grey mode on: buffered drawing, 3 levels of grey

local x, y, dx, dy = 10, 4, 3, 2
local frames = 0
while g.key(7, 4) == 0 do -- cancel
  g.clear()                -- the back buffer to white
  g.sprite(x, y, ball)     -- sprites take 0-based coordinates
  g.letter(1, 58, "FRAME " .. frames)
  g.refresh()              -- show the back buffer
  g.wait(2)                -- 40 ms
  frames = frames + 1
  -- Turn before an edge: g.sprite takes x and y as bytes, so x = -2
  -- would be 254, far off the right of the screen.
  if x + dx < 0 or x + dx > 120 then dx = -dx end
  if y + dy < 0 or y + dy > 48 then dy = -dy end
  x, y = x + dx, y + dy
end
-- At the end the runtime switches grey mode off by itself.
