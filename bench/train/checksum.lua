-- checksum.lua (training): sums over an array of pseudo-random bytes
-- (two running sums modulo a prime), and an insertion into sorted order.
local data, seed = {}, 11
for i = 1, 400 do
  seed = (seed * 75 + 74) % 65537
  data[i] = seed % 256
end
local a, b = 1, 0
for pass = 1, 120 do
  for i = 1, #data do
    a = (a + data[i]) % 65521
    b = (b + a) % 65521
  end
end
local sorted = {}
for i = 1, 120 do
  local v, j = data[i], #sorted
  while j > 0 and sorted[j] > v do
    sorted[j + 1] = sorted[j]
    j = j - 1
  end
  sorted[j + 1] = v
end
g.print("checksum " .. a .. " " .. b .. " " .. sorted[1] .. " " .. sorted[120] .. "\n")
