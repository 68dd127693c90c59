-- Library calls: the environment's functions called from the script, as
-- the game calls its device library: a type check, iteration with pairs
-- and ipairs, table insert and remove.  (The stock side sees lib as _G.)
local t = {}
for i = 1, 50 do t[i] = i end
local h = {a = 1, b = 2, c = 3, d = 4, e = 5}
local n = 0
for pass = 1, 40000 do
  for i, v in lib.ipairs(t) do n = n + v end
  for k, v in lib.pairs(h) do n = n + v end
  if lib.type(t) == "table" then n = n + 1 end
  table.insert(t, pass % 50)
  n = n + table.remove(t)
  n = n % 65536
end
return n
