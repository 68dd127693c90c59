-- menu.lua: a menu with a level choice.  Up and down move the marker over
-- the entries, a digit 1 to 9 chooses the level at once, validate takes
-- the entry under the marker; the chosen level is shown at the end.
--
-- Keys are taken on their edges (see edges.lua), so one press moves the
-- marker one entry however long the key is held.

local UP, DOWN, VALIDATE = {9, 2}, {9, 3}, {1, 5}
-- The digit keys' matrix positions, 1 to 9.
local DIGITS = {{2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}}

local entries = {"EASY", "NORMAL", "HARD"}
local levels = {1, 4, 8}
local was = {}

-- Whether key k went down this frame; name keeps its last state.
local function pressed(name, k)
  local now = g.key(k[1], k[2]) == 1
  local edge = now and not was[name]
  was[name] = now
  return edge
end

g.setcolor(0)
local at, level = 1, nil
while level == nil do
  if pressed("up", UP) and at > 1 then at = at - 1 end
  if pressed("down", DOWN) and at < #entries then at = at + 1 end
  if pressed("validate", VALIDATE) then level = levels[at] end
  for d = 1, 9 do
    if pressed(d, DIGITS[d]) then level = d end
  end

  g.clear()
  g.letter(40, 4, "LEVEL")
  for i = 1, #entries do
    g.letter(40, 14 + 10 * i, entries[i])
  end
  g.letter(32, 14 + 10 * at, ">")
  g.letter(1, 58, "OR 1 TO 9")
  g.refresh()
  g.wait(2)
end

g.clear()
g.letter(36, 28, "NIVEAU " .. level)
g.refresh()
g.wait(50)
