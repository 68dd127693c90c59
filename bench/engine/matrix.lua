-- Nested arrays: small matrices multiplied, rows as tables in a table.
local function mat(n, seed)
  local m = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do
      seed = (seed * 75 + 74) % 65537
      row[j] = seed % 10
    end
    m[i] = row
  end
  return m
end
local function mul(a, b, n)
  local c = {}
  for i = 1, n do
    local ci, ai = {}, a[i]
    for j = 1, n do
      local s = 0
      for k = 1, n do s = s + ai[k] * b[k][j] end
      ci[j] = s
    end
    c[i] = ci
  end
  return c
end
local a, b = mat(12, 1), mat(12, 2)
local s = 0
for pass = 1, 1000 do
  local c = mul(a, b, 12)
  s = (s + c[pass % 12 + 1][pass % 5 + 1]) % 65536
end
return s
