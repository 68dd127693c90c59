-- Comparators: an insertion sort ordering records through the comparison
-- function it is given, two orders in turn.
local function byx(a, b) return a.x < b.x end
local function byy(a, b) return a.y > b.y end
local function isort(t, n, less)
  for i = 2, n do
    local v, j = t[i], i - 1
    while j >= 1 and less(v, t[j]) do
      t[j + 1] = t[j]
      j = j - 1
    end
    t[j + 1] = v
  end
end
local recs, seed = {}, 7
for i = 1, 60 do
  seed = (seed * 75 + 74) % 65537
  recs[i] = {x = seed, y = seed % 100}
end
local s = 0
for pass = 1, 900 do
  isort(recs, 60, pass % 2 == 0 and byx or byy)
  s = (s + recs[1].x + recs[30].y) % 65536
end
return s
