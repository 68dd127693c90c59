-- colours.lua: the six colours, fills and text in grey mode.
--
-- In grey mode the panel shows three levels: white, half grey and black.
-- Colour 0 is white, 4 black, 1 to 3 dither patterns between them, and 5
-- inverts what is there.

g.setcolor(0) -- grey mode on
g.fill(0)     -- the whole back buffer white

-- A filled rectangle.  g.pixl counts from 1 in buffered mode: x 1 to
-- 128, y 1 to 64.
local function rect(x0, y0, x1, y1, c)
  for y = y0, y1 do
    for x = x0, x1 do
      g.pixl(x, y, c)
    end
  end
end

-- Bars of colours 0 to 4 in black frames, each with its number below.
for c = 0, 4 do
  local left = 6 + c * 24
  rect(left - 1, 13, left + 16, 42, 4)
  rect(left, 14, left + 15, 41, c)
  g.letter(left + 6, 45, c) -- text and sprites take 0-based coordinates
end
-- Colour 5 across all of them: a band in which every dot is inverted.
rect(1, 26, 128, 30, 5)

g.letter(1, 2, "COLOURS 0 TO 4")
g.letter(1, 57, "5 INVERTS THE BAND")
g.refresh()

while g.key(1, 5) == 0 do -- validate
  g.wait(1)
end
g.fill(5) -- colour 5 on every dot: the whole picture inverted
g.refresh()
g.wait(50)
