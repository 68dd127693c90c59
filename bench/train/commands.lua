-- commands.lua (training): a command interpreter over global state: the
-- commands are functions in a table keyed by name, read from a script of
-- words and numbers, with the machine's registers kept in globals.
acc, pc, ticks = 0, 1, 0
regs = {a = 0, b = 0, c = 0}
local ops = {}
function ops.push(arg) acc = acc + arg end
function ops.store(arg) regs[arg] = acc end
function ops.load(arg) acc = regs[arg] end
function ops.mul(arg) acc = acc * arg % 1000 end
function ops.jumpif(arg) if acc % 2 == 1 then pc = pc + arg end end
function ops.swap(arg) regs.a, regs.b = regs.b, regs.a end
local script = {
  {"push", 3}, {"store", "a"}, {"mul", 7}, {"store", "b"}, {"jumpif", 1},
  {"push", 1}, {"swap", 0}, {"load", "a"}, {"push", 5}, {"store", "c"},
}
local names = {}
for name in lib.pairs(ops) do names[#names + 1] = name end
local check = 0
for run = 1, 30000 do
  pc = 1
  while pc <= #script do
    local line = script[pc]
    ops[line[1]](line[2])
    pc = pc + 1
    ticks = ticks + 1
  end
  if regs.c > regs.a then check = check + 1 end
  check = (check + #names + regs.c) % 65536
end
g.print("commands " .. check .. " " .. ticks .. "\n")
