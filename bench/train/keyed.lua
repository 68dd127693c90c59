-- keyed.lua (training): tables keyed by built strings, by fractions, by
-- negative and large numbers and by booleans, grown and emptied again,
-- walked with next and pairs.
local check = 0
for round = 1, 1500 do
  local t = {}
  for i = 1, 40 do
    t["key" .. i] = i
    t[i * 0.25] = -i
    t[-i * 1000] = i
    t[i + 40000] = i * 2
  end
  t[true], t[false] = 1, 2
  local n, k = 0, lib.next(t)
  while k ~= nil do n = n + 1 k = lib.next(t, k) end
  for i = 1, 40, 2 do t["key" .. i] = nil t[i + 40000] = nil end
  local m = 0
  for key, v in lib.pairs(t) do
    if lib.type(key) == "string" then m = m + v end
  end
  check = (check + n + m + (t[10] or 0) + t[-5000]) % 65536
end
g.print("keyed " .. check .. "\n")
