-- Arithmetic in while loops: the longest Collatz sequence from a start
-- below 3000 (every value on the way exact in single precision), found
-- eight times.
local best = 0
for pass = 1, 8 do
  for n = 1, 3000 do
    local x, len = n, 0
    while x ~= 1 do
      if x % 2 == 0 then x = x / 2 else x = 3 * x + 1 end
      len = len + 1
    end
    if len > best then best = len end
  end
end
return best
