-- varcalls.lua (training): vararg functions: the largest of their
-- arguments, a prefix put before them, packed into tables and unpacked
-- again, passed on by tail calls.
local function largest(first, ...)
  local best, rest = first, {...}
  for i = 1, #rest do if rest[i] > best then best = rest[i] end end
  return best
end
local function prefixed(tag, ...) return tag, ... end
local function count(...) local t = {...} return #t end
local function tail(n, ...)
  if n == 0 then return largest(...) end
  return tail(n - 1, ...)
end
local function spread(t) return lib.unpack(t) end
local function pick(a, b, ...) return b, a, ... end
local sum = 0
for i = 1, 30000 do
  local a, b, c = i % 13, i % 17, i % 19
  sum = sum + largest(a, b, c, 4) + count(prefixed("x", a, b))
  sum = sum + tail(3, c, b, a)
  local t = {spread({a, b, c, 1, 2})}
  sum = sum + #t + t[5]
  local p, q = pick(pick(a, b, c))
  sum = (sum + p + q) % 65536
end
g.print("varcalls " .. sum .. "\n")
