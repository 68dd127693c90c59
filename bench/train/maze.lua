-- maze.lua (training): shortest paths through a maze of walls by breadth
-- first search, the frontier a ring of slots with head and tail indices,
-- cells numbered row by row.
local W, H = 20, 14
local wall = {}
local seed = 3
for c = 0, W * H - 1 do
  seed = (seed * 53 + 29) % 1009
  wall[c] = seed % 4 == 0
end
wall[0] = false
local function bfs(start)
  local dist, ring, head, tail = {[start] = 0}, {start}, 1, 1
  local size = W * H
  while head <= tail do
    local c = ring[(head - 1) % size + 1]
    head = head + 1
    local x, y = c % W, (c - c % W) / W
    local d = dist[c] + 1
    local steps = {x > 0 and c - 1, x < W - 1 and c + 1, y > 0 and c - W, y < H - 1 and c + W}
    for k = 1, 4 do
      local n = steps[k]
      if n and not wall[n] and dist[n] == nil then
        dist[n] = d
        tail = tail + 1
        ring[(tail - 1) % size + 1] = n
      end
    end
  end
  return dist
end
local far = 0
for round = 1, 400 do
  local s = (round * 37) % (W * H)
  if not wall[s] then
    local dist = bfs(s)
    for c, d in lib.pairs(dist) do if d > far then far = d end end
  end
end
g.print("maze " .. far .. "\n")
