-- Closures and upvalues: counters made in a loop, then called, each
-- reading and writing its own upvalue and a shared one.
local calls = 0
local function counter(start)
  local n = start
  return function(d)
    n = n + d
    calls = calls + 1
    return n
  end
end
local total = 0
for pass = 1, 2000 do
  local fs = {}
  for i = 1, 20 do fs[i] = counter(i) end
  for r = 1, 40 do
    for i = 1, 20 do total = total + fs[i](1) end
  end
  total = total % 65536
end
return total + calls % 1000
