-- Vararg calls: functions taking ... pass it on, take its first value,
-- and count it through a table made of it.
local function sum3(a, b, c) return a + b + c end
local function pass(...) return sum3(...) end
local function first(...)
  local a = ...
  return a
end
local function count(...) return #{...} end
local total = 0
for i = 1, 300000 do
  total = (total + pass(i % 100, 2, 3) + first(i % 7, 1) + count(1, 2, i % 3)) % 65536
end
return total
