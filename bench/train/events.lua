-- events.lua (training): a queue of events dispatched to handlers made as
-- closures, passed on with varargs, some failing under pcall.
local handlers, log = {}, 0
local function on(kind, f) handlers[kind] = f end
local function emit(q, kind, ...) q[#q + 1] = {kind = kind, args = {...}} end
on("move", function(dx, dy) log = log + dx * 3 + dy end)
on("hit", function(n) if n % 9 == 0 then lib.error("miss") end log = log + n end)
on("score", function(...) local a, b = ... log = log + (a or 0) + (b or 0) end)
local failed = 0
for round = 1, 1800 do
  local q = {}
  emit(q, "move", round % 3, round % 5)
  emit(q, "hit", round)
  emit(q, "score", round % 11, 2)
  for i = 1, #q do
    local e = q[i]
    local ok = lib.pcall(handlers[e.kind], lib.unpack(e.args))
    if not ok then failed = failed + 1 end
  end
  log = log % 65536
end
g.print("events " .. log .. " " .. failed .. "\n")
