-- Array stores and loads: the sieve of Eratosthenes, repeated over one
-- array cleared each pass, which the device's script heap holds.
local composite = {}
local count
for pass = 1, 3000 do
  for i = 2, 500 do composite[i] = false end
  count = 0
  for i = 2, 500 do
    if not composite[i] then
      count = count + 1
      for j = i + i, 500, i do composite[j] = true end
    end
  end
end
return count
