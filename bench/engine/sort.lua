-- Comparisons and swaps: quicksort of pseudo-random whole numbers (all
-- exact in single precision), on one array refilled each pass, which the
-- device's script heap holds.
local function qsort(x, l, u)
  if l < u then
    local m = l
    local t = x[l]
    for i = l + 1, u do
      if x[i] < t then
        m = m + 1
        x[m], x[i] = x[i], x[m]
      end
    end
    x[l], x[m] = x[m], x[l]
    qsort(x, l, m - 1)
    qsort(x, m + 1, u)
  end
end
local sum = 0
local x = {}
for pass = 1, 300 do
  local seed = pass
  for i = 1, 500 do
    seed = (seed * 75 + 74) % 65537
    x[i] = seed
  end
  qsort(x, 1, 500)
  for i = 2, 500 do
    if x[i - 1] > x[i] then return -1 end
  end
  sum = sum + x[250] % 1000
end
return sum
