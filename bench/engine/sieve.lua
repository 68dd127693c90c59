-- Table stores and loads: the sieve of Eratosthenes, repeated.  The
-- device's int has 16 bits, so arrays stay below 32768 entries.
local count
for pass = 1, 100 do
  local composite = {}
  count = 0
  for i = 2, 30000 do
    if not composite[i] then
      count = count + 1
      for j = i + i, 30000, i do composite[j] = true end
    end
  end
end
return count
