-- Number-key hash: keys that are not array indices (fractions, negative
-- and large whole numbers) stored and read back.
local sum = 0
for pass = 1, 1200 do
  local t = {}
  for i = 1, 40 do
    t[i * 3 + 0.5] = i
    t[-i] = 2
    t[i * 97 + 40000] = 1
  end
  for r = 1, 20 do
    for i = 1, 40 do
      sum = sum + t[i * 3 + 0.5] + t[-i] - t[i * 97 + 40000]
    end
  end
  sum = sum % 65536
end
return sum
