-- Strings: numbers turned into text, interning and the length operator,
-- on strings the device's script heap holds.
local n = 0
for pass = 1, 1200 do
  local t = {}
  for i = 1, 100 do t[i] = "k" .. i .. "." .. (i % 7) end
  local s = ""
  for i = 1, 50 do s = s .. t[i] end
  n = n + #s % 100
end
return n
