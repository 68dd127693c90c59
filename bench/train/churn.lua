-- churn.lua (training): short-lived tables and strings of many sizes made
-- and dropped, a few kept in a ring, the collector stepped and asked for
-- its count now and then.
local keep, live = {}, 0
for i = 1, 40000 do
  local n = i % 9
  local t = {}
  for j = 1, n do t[j] = j end
  if i % 3 == 0 then t.name = "item" .. i end
  if i % 5 == 0 then t = {t, {i}, "s" .. n} end
  keep[i % 16 + 1] = t
  if i % 4000 == 0 then
    lib.collectgarbage("step")
    live = live + lib.collectgarbage("count") % 1
  end
end
local n = 0
for i = 1, 16 do n = n + #keep[i] end
g.print("churn " .. n .. "\n")
