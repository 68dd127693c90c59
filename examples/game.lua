-- game.lua: a tiny game loop.  The arrows move a black square; touch the
-- three boxes in turn.  Cancel gives up.
--
-- Each frame: read the keys, move, draw everything into the back buffer,
-- show it with g.refresh, wait a little.  g.key only tells whether a key
-- is down at this moment, so the loop polls the keys once a frame.

local LEFT, RIGHT, UP, DOWN, CANCEL = {9, 1}, {9, 4}, {9, 2}, {9, 3}, {7, 4}
local function down(k) return g.key(k[1], k[2]) == 1 end

-- Sprites: 4 x 4 black; 6 x 6 with a black edge and a grey inside.
local square = "\0\0\4\4" .. "\240\0\0\240\0\0\240\0\0\240\0\0" .. "\0"
local box = "\0\0\6\6" .. "\252\0\0" .. "\132\120\0\132\120\0\132\120\0\132\120\0" ..
  "\252\0\0" .. "\0"
local boxes = {{60, 30}, {60, 10}, {20, 10}}

local x, y, score = 10, 30, 0
g.setcolor(0) -- grey mode on

while score < 3 and not down(CANCEL) do
  if down(LEFT) and x > 0 then x = x - 2 end
  if down(RIGHT) and x < 124 then x = x + 2 end
  if down(UP) and y > 8 then y = y - 2 end
  if down(DOWN) and y < 60 then y = y + 2 end

  local b = boxes[score + 1]
  if x + 4 > b[1] and x < b[1] + 6 and y + 4 > b[2] and y < b[2] + 6 then
    score = score + 1
  end

  g.clear()
  if score < 3 then g.sprite(boxes[score + 1][1], boxes[score + 1][2], box) end
  g.sprite(x, y, square)
  g.letter(1, 1, "SCORE " .. score)
  g.refresh()
  g.wait(2) -- 40 ms: about 20 frames a second with the drawing
end

g.clear()
if score == 3 then
  g.letter(40, 28, "WELL DONE")
else
  g.letter(44, 28, "GIVEN UP")
end
g.refresh()
g.wait(100) -- two seconds
