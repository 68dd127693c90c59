-- clock.lua: a stopwatch.  Scripts have no clock to read, so time is kept
-- by counting frames: each frame waits a fixed g.wait(5), 100 ms, and the
-- tenths are the frames counted.
--
-- The drawing costs device time too, so a frame is a little longer than
-- its wait; keep the drawing of a frame short and the same every frame,
-- and the count stays close.  Validate starts and stops, cancel ends.

local VALIDATE, CANCEL = {1, 5}, {7, 4}
local function down(k) return g.key(k[1], k[2]) == 1 end

local tenths, running, was = 0, false, false
g.setcolor(0)

while not down(CANCEL) do
  -- Validate acts when it goes down, not for as long as it is held.
  local now = down(VALIDATE)
  if now and not was then running = not running end
  was = now
  if running then tenths = tenths + 1 end

  g.clear()
  -- No string.format: the seconds and the tenth from the whole count.
  local tenth = tenths % 10
  g.letter(44, 24, (tenths - tenth) / 10 .. "." .. tenth .. " S")
  g.letter(1, 58, running and "RUNNING" or "STOPPED")
  g.refresh()
  g.wait(5) -- 100 ms: one tenth a frame
end
