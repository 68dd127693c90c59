-- Closure making: a closure a turn, over a fresh local, called once and
-- dropped (the loop that only calls closures is closures.lua).
local total = 0
for pass = 1, 600000 do
  local n = pass % 1000
  local f = function(d)
    n = n + d
    return n
  end
  total = (total + f(1)) % 65536
end
return total
