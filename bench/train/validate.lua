-- validate.lua (training): records checked field by field, a failed check
-- raising an error (text, or a table) caught by pcall at one level or
-- two; assert, error levels and messages turned into text.
local function need(rec, field, kind)
  local v = rec[field]
  if lib.type(v) ~= kind then lib.error("bad " .. field, 2) end
  return v
end
local function check(rec)
  local w = need(rec, "w", "number")
  local name = need(rec, "name", "string")
  if w > 90 then lib.error({code = w, who = name}) end
  lib.assert(w >= 0, "negative")
  return w + #name
end
local function outer(rec)
  local ok, v = lib.pcall(check, rec)
  if ok then return v end
  if lib.type(v) == "table" then return -v.code end
  lib.error(v, 0)
end
local good, bad, sum = 0, 0, 0
for i = 1, 30000 do
  local rec = {w = i % 100, name = "n" .. i % 13}
  if i % 7 == 0 then rec.name = nil end
  if i % 11 == 0 then rec.w = -1 end
  local ok, v = lib.pcall(outer, rec)
  if ok then good = good + 1 sum = (sum + v) % 65536
  else bad = bad + #lib.tostring(v) end
end
g.print("validate " .. good .. " " .. bad .. " " .. sum .. "\n")
