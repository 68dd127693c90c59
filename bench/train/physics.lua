-- physics.lua (training): fractional arithmetic in while and repeat
-- loops: springs integrated step by step, square roots by Newton's
-- method, powers, negative steps, divisions and remainders.
local function sqrt(x)
  if x <= 0 then return 0 end
  local r = x
  repeat
    local nr = (r + x / r) * 0.5
    local d = r - nr
    r = nr
  until d < 0.001 and d > -0.001
  return r
end
local pos, vel = {}, {}
for i = 1, 16 do pos[i] = i * 0.5 vel[i] = 0 end
local energy, t = 0, 0
while t < 9000 do
  for i = 16, 1, -1 do
    local left = pos[i - 1] or 0
    local right = pos[i + 1] or pos[i]
    local f = (left + right - 2 * pos[i]) * 0.8 - vel[i] * 0.05
    vel[i] = vel[i] + f * 0.02
    pos[i] = pos[i] + vel[i] * 0.1
  end
  local e = 0
  for i = 1, 16 do e = e + vel[i] ^ 2 + -pos[i] / 16 end
  energy = energy + sqrt(e * e + 1) - e % 3
  t = t + 1
end
local n, steps = 27, 0
while n > 1 do
  if n % 2 == 0 then n = n / 2 else n = 3 * n + 1 end
  steps = steps + 1
end
g.print("physics " .. energy - energy % 1 .. " " .. steps .. "\n")
