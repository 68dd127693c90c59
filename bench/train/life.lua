-- life.lua (training): the game of life on a 24 x 16 torus, rows as
-- arrays, counted with numeric loops.
local W, H = 24, 16
local function grid()
  local g = {}
  for y = 1, H do
    local row = {}
    for x = 1, W do row[x] = 0 end
    g[y] = row
  end
  return g
end
local cur, nxt = grid(), grid()
cur[2][3], cur[3][4], cur[4][2], cur[4][3], cur[4][4] = 1, 1, 1, 1, 1
cur[9][10], cur[9][11], cur[9][12] = 1, 1, 1
for gen = 1, 720 do
  for y = 1, H do
    local up, row, down = cur[(y + H - 2) % H + 1], cur[y], cur[y % H + 1]
    local out = nxt[y]
    for x = 1, W do
      local l, r = (x + W - 2) % W + 1, x % W + 1
      local n = up[l] + up[x] + up[r] + row[l] + row[r] + down[l] + down[x] + down[r]
      if n == 3 or (n == 2 and row[x] == 1) then out[x] = 1 else out[x] = 0 end
    end
  end
  cur, nxt = nxt, cur
end
local alive = 0
for y = 1, H do for x = 1, W do alive = alive + cur[y][x] end end
g.print("life " .. alive .. "\n")
