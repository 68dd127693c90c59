-- A chunk of about 4 KB for the load-and-verify timing: several functions
-- with loops, branches, tables and string and number constants.
local board, score, level = {}, 0, 1
local names = {"DEMARRER", "NIVEAU", "SCORE:", "FIN", "BRAVO", "PERDU"}
function dess(x, y, k)
  for i = 1, 5 do
    board[i] = {x = x + i * 12, y = y - i * 3, k = k, alive = true}
  end
  return board
end
function bouger(dt)
  for i = 1, 5 do
    local b = board[i]
    if b and b.alive then
      b.y = b.y - dt * level
      if b.y < -10 then b.y = 70 b.x = (b.x * 7 + 13) % 128 end
    end
  end
end
function entoure(x, y, w, h)
  local hits = 0
  for i = 1, 5 do
    local b = board[i]
    if b.alive and b.x >= x and b.x < x + w and b.y >= y and b.y < y + h then
      b.alive = false
      hits = hits + 1
      score = score + 10 * level
    end
  end
  return hits
end
function dessin(t)
  local s = ""
  for i = 1, #t do s = s .. names[(i % 6) + 1] .. ":" .. t[i] .. " " end
  return s
end
function loop(n)
  local frames = 0
  while frames < n do
    bouger(1)
    if entoure(frames % 128, 20, 16, 16) > 0 then level = level + 1 end
    frames = frames + 1
    if level > 9 then break end
  end
  return frames
end
function dep(a, b, c, d, e)
  if a > b then a, b = b, a end
  if c > d then c, d = d, c end
  if e == nil then e = 0 end
  return a + b * 2 + c * 3 + d * 4 + e * 5, {a, b, c, d, e}
end
function fin(s)
  local t = {}
  for i = 1, 10 do t[#t + 1] = s * i - 100 end
  return dessin(t), score, level, 1000, -15, 250, 999, 123, 456
end
function dess2(x, y, k)
  for i = 1, 5 do
    board[i] = {x = x + i * 12, y = y - i * 3, k = k, alive = true}
  end
  return board
end
function bouger2(dt)
  for i = 1, 5 do
    local b = board[i]
    if b and b.alive then
      b.y = b.y - dt * level
      if b.y < -10 then b.y = 70 b.x = (b.x * 7 + 13) % 128 end
    end
  end
end
function entoure2(x, y, w, h)
  local hits = 0
  for i = 1, 5 do
    local b = board[i]
    if b.alive and b.x >= x and b.x < x + w and b.y >= y and b.y < y + h then
      b.alive = false
      hits = hits + 1
      score = score + 10 * level
    end
  end
  return hits
end
function dessin2(t)
  local s = ""
  for i = 1, #t do s = s .. names[(i % 6) + 1] .. ":" .. t[i] .. " " end
  return s
end
function loop2(n)
  local frames = 0
  while frames < n do
    bouger2(1)
    if entoure2(frames % 128, 20, 16, 16) > 0 then level = level + 1 end
    frames = frames + 1
    if level > 9 then break end
  end
  return frames
end
function dep2(a, b, c, d, e)
  if a > b then a, b = b, a end
  if c > d then c, d = d, c end
  if e == nil then e = 0 end
  return a + b * 2 + c * 3 + d * 4 + e * 5, {a, b, c, d, e}
end
function fin2(s)
  local t = {}
  for i = 1, 10 do t[#t + 1] = s * i - 100 end
  return dessin2(t), score, level, 1000, -15, 250, 999, 123, 456
end
function dess3(x, y, k)
  for i = 1, 5 do
    board[i] = {x = x + i * 12, y = y - i * 3, k = k, alive = true}
  end
  return board
end
function bouger3(dt)
  for i = 1, 5 do
    local b = board[i]
    if b and b.alive then
      b.y = b.y - dt * level
      if b.y < -10 then b.y = 70 b.x = (b.x * 7 + 13) % 128 end
    end
  end
end
function entoure3(x, y, w, h)
  local hits = 0
  for i = 1, 5 do
    local b = board[i]
    if b.alive and b.x >= x and b.x < x + w and b.y >= y and b.y < y + h then
      b.alive = false
      hits = hits + 1
      score = score + 10 * level
    end
  end
  return hits
end
function dessin3(t)
  local s = ""
  for i = 1, #t do s = s .. names[(i % 6) + 1] .. ":" .. t[i] .. " " end
  return s
end
function loop3(n)
  local frames = 0
  while frames < n do
    bouger3(1)
    if entoure3(frames % 128, 20, 16, 16) > 0 then level = level + 1 end
    frames = frames + 1
    if level > 9 then break end
  end
  return frames
end
function dep3(a, b, c, d, e)
  if a > b then a, b = b, a end
  if c > d then c, d = d, c end
  if e == nil then e = 0 end
  return a + b * 2 + c * 3 + d * 4 + e * 5, {a, b, c, d, e}
end
function fin3(s)
  local t = {}
  for i = 1, 10 do t[#t + 1] = s * i - 100 end
  return dessin3(t), score, level, 1000, -15, 250, 999, 123, 456
end
dess(10, 60, 1)
return loop(500), fin(3), dep(5, 4, 3, 2, 1)
