-- Concatenation among live strings: a table of 300 keys stays alive while
-- a string grows from them, so freed blocks lie between live ones (the
-- engine's string program, cut to fit the script heap).
local n = 0
for pass = 1, 150 do
  local t = {}
  for i = 1, 300 do t[i] = "k" .. i .. "." .. (i % 7) end
  local s = ""
  for i = 1, 100 do s = s .. t[i] end
  n = n + #s % 100
end
return n
