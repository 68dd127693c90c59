-- hanoi.lua (training): the towers of Hanoi by recursion, pegs as arrays
-- pushed and popped by index.
local pegs = {{}, {}, {}}
local moves = 0
local function move(n, from, to, via)
  if n == 0 then return end
  move(n - 1, from, via, to)
  local f, t = pegs[from], pegs[to]
  t[#t + 1] = f[#f]
  f[#f] = nil
  moves = moves + 1
  move(n - 1, via, to, from)
end
for round = 1, 36 do
  for i = 10, 1, -1 do pegs[1][#pegs[1] + 1] = i end
  move(10, 1, 3, 2)
  pegs[3] = {}
end
g.print("hanoi " .. moves .. "\n")
