-- String concatenation: a growing string, and short strings of several
-- parts made and dropped at once.
local n = 0
for pass = 1, 600 do
  local s = ""
  for i = 1, 100 do
    s = s .. i .. ","
    local key = "p" .. pass .. ":" .. i .. "/" .. #s
    n = n + #key
  end
  n = (n + #s) % 65536
end
return n
