-- exprtree.lua (training): expression trees of records built at random,
-- evaluated and simplified into new trees by recursion, then dropped.
local seed = 5
local function rand(n)
  seed = (seed * 109 + 89) % 4093
  return seed % n
end
local function build(depth)
  if depth == 0 or rand(4) == 0 then
    if rand(3) == 0 then return {op = "var"} end
    return {op = "num", v = rand(10)}
  end
  local ops = {"add", "sub", "mul"}
  return {op = ops[rand(3) + 1], l = build(depth - 1), r = build(depth - 1)}
end
local function eval(t, x)
  local op = t.op
  if op == "num" then return t.v end
  if op == "var" then return x end
  local a, b = eval(t.l, x), eval(t.r, x)
  if op == "add" then return (a + b) % 1000 end
  if op == "sub" then return (a - b) % 1000 end
  return (a * b) % 1000
end
local function simplify(t)
  if t.op == "num" or t.op == "var" then return t end
  local l, r = simplify(t.l), simplify(t.r)
  if l.op == "num" and r.op == "num" then return {op = "num", v = eval({op = t.op, l = l, r = r}, 0)} end
  if t.op == "mul" and (l.op == "num" and l.v == 0 or r.op == "num" and r.v == 0) then
    return {op = "num", v = 0}
  end
  return {op = t.op, l = l, r = r}
end
local function size(t)
  if t.l == nil then return 1 end
  return 1 + size(t.l) + size(t.r)
end
local total = 0
for round = 1, 3000 do
  local t = build(5)
  local s = simplify(t)
  total = (total + eval(t, round % 10) + eval(s, round % 10) + size(s)) % 65536
end
g.print("exprtree " .. total .. "\n")
