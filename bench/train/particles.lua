-- particles.lua (training): objects with methods, fractional arithmetic,
-- arrays of tables updated every step.
local Particle = {}
function Particle.step(p, dt)
  p.vy = p.vy + 9.8 * dt
  p.x = p.x + p.vx * dt
  p.y = p.y + p.vy * dt
  if p.y > 63 then
    p.y = 63
    p.vy = -p.vy * 0.5
  end
end
local function new(i)
  return {x = i % 128, y = 0, vx = (i % 7) - 3, vy = 0, step = Particle.step}
end
local ps = {}
for i = 1, 40 do ps[i] = new(i) end
local sum = 0
for frame = 1, 3600 do
  for i = 1, #ps do ps[i]:step(0.05) end
  if frame % 50 == 0 then
    for i = 1, #ps do sum = sum + ps[i].x - ps[i].x % 1 end
    ps[frame % 40 + 1] = new(frame)
  end
end
g.print("particles " .. sum % 65536 .. "\n")
