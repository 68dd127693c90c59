-- Allocation: binary trees built, walked and dropped, the collector
-- taking them back, at a depth the device's script heap holds.
local function make(d)
  if d == 0 then return {} end
  return {make(d - 1), make(d - 1)}
end
local function check(t)
  if t[1] == nil then return 1 end
  return 1 + check(t[1]) + check(t[2])
end
local n = 0
for pass = 1, 3000 do n = (n + check(make(6))) % 65536 end
return n
