-- edges.lua: key presses counted from polling.  g.key says only whether a
-- key is down now; a press is the frame where it is down and was not the
-- frame before (an edge), so a key held for many frames counts once.
--
-- The count of validate presses is shown beside the number of frames the
-- key was held in all: a held key adds frames, not presses.  Cancel ends.

local VALIDATE, CANCEL = {1, 5}, {7, 4}

local presses, heldframes, was = 0, 0, false
g.setcolor(0)

while g.key(CANCEL[1], CANCEL[2]) == 0 do
  local now = g.key(VALIDATE[1], VALIDATE[2]) == 1
  if now and not was then presses = presses + 1 end -- pressed this frame
  if now then heldframes = heldframes + 1 end
  was = now

  g.clear()
  g.letter(1, 1, "PRESSES " .. presses)
  g.letter(1, 10, "FRAMES HELD " .. heldframes)
  if now then g.fill(5) end -- the whole picture inverted while it is down
  g.refresh()
  g.wait(2) -- 40 ms a frame: a press shorter than that may be missed
end
