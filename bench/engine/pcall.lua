-- Protected calls: pcall of a function that returns, and of one that
-- raises an error every tenth call.
local function ok(a, b) return a + b end
local function bad(a)
  if a % 10 == 0 then lib.error("x") end
  return a
end
local n = 0
for i = 1, 300000 do
  local s, v = lib.pcall(ok, i % 50, 1)
  n = n + v
  s, v = lib.pcall(bad, i)
  if s then n = n + 1 end
  n = n % 65536
end
return n
