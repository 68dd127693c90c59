-- Concatenation: strings built piece by piece and dropped, with a few
-- short-lived tables of keys, the heap's busiest pattern in a script.
local n = 0
for pass = 1, 300 do
  local s = ""
  for i = 1, 300 do s = s .. (i % 10) .. "," end
  local parts = {}
  for i = 1, 50 do parts[i] = "p" .. i .. ":" .. pass end
  n = n + #s + #parts[50]
end
return n
