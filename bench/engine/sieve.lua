-- Array stores and loads: the sieve of Eratosthenes, repeated.  The
-- arrays stay small enough for the device's script heap.
local count
for pass = 1, 3000 do
  local composite = {}
  count = 0
  for i = 2, 500 do
    if not composite[i] then
      count = count + 1
      for j = i + i, 500, i do composite[j] = true end
    end
  end
end
return count
