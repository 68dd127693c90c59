-- Records: fields read and written by name, a record made each turn.
local n = 0
for pass = 1, 75000 do
  local p = {x = pass % 100, y = 3, vx = 1, vy = -1}
  for step = 1, 10 do
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    if p.y < 0 then p.vy = -p.vy end
  end
  n = (n + p.x + p.y) % 65536
end
return n
