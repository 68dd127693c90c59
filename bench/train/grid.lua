-- grid.lua (training): a map keyed by number (x * 100 + y), flood fill by
-- recursion, neighbour counts.
local map = {}
for x = 1, 30 do
  for y = 1, 20 do
    if (x * 7 + y * 3) % 5 == 0 or x == 1 or y == 1 or x == 30 or y == 20 then
      map[x * 100 + y] = "#"
    end
  end
end
local filled = 0
local function fill(x, y)
  local k = x * 100 + y
  if map[k] then return end
  map[k] = "."
  filled = filled + 1
  fill(x + 1, y) fill(x - 1, y) fill(x, y + 1) fill(x, y - 1)
end
fill(2, 3)
local walls = 0
for pass = 1, 120 do
  for x = 2, 29 do
    for y = 2, 19 do
      local n = 0
      for dx = -1, 1 do
        for dy = -1, 1 do
          if map[(x + dx) * 100 + y + dy] == "#" then n = n + 1 end
        end
      end
      walls = walls + n
    end
  end
end
g.print("grid " .. filled .. " " .. walls % 65536 .. "\n")
