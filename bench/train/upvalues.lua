-- upvalues.lua (training): counters, accumulators and memo wrappers made
-- as closures, over loop locals, over other closures' upvalues, closed
-- at each turn of a loop.
local function counter(start, step)
  local n = start
  return function() n = n + step return n end, function() return n end
end
local function compose(f, h) return function(x) return f(h(x)) end end
local function memo(f)
  local seen = {}
  return function(k)
    local v = seen[k]
    if v == nil then v = f(k) seen[k] = v end
    return v
  end
end
local total = 0
for round = 1, 3000 do
  local fns = {}
  for i = 1, 30 do
    local scale = i % 5 + 1
    fns[i] = function(x) return x * scale + round % 7 end
  end
  local inc, get = counter(round, 2)
  for i = 1, 30 do
    inc()
    total = (total + fns[i](get()) ) % 65536
  end
  local sq = memo(function(k) return k * k end)
  local f = compose(sq, fns[round % 30 + 1])
  for i = 1, 20 do total = (total + f(i % 9)) % 65536 end
  local acc = 0
  for i = 1, 25 do
    local add = function(d) acc = acc + d + i end
    add(round % 3)
  end
  total = (total + acc) % 65536
end
g.print("upvalues " .. total .. "\n")
