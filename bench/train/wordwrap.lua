-- wordwrap.lua (training): made-up words put into lines no longer than a
-- width, padded to the right, joined with separators, compared and
-- counted by their text.
local syll = {"ka", "ro", "mi", "te", "su", "na", "lo", "pe", "di", "vu"}
local seed = 7
local function word()
  seed = (seed * 77 + 13) % 1021
  local w, n = "", seed % 3 + 1
  for i = 1, n do w = w .. syll[(seed + i * 3) % 10 + 1] end
  return w
end
local function pad(s, width)
  while #s < width do s = s .. "." end
  return s
end
local seen, distinct, total = {}, 0, 0
for page = 1, 1000 do
  local lines, line = {}, ""
  for i = 1, 80 do
    local w = word()
    if not seen[w] then seen[w] = true distinct = distinct + 1 end
    if #line + #w + 1 > 24 then
      lines[#lines + 1] = pad(line, 24)
      line = w
    elseif line == "" then
      line = w
    else
      line = line .. " " .. w
    end
  end
  lines[#lines + 1] = pad(line, 24)
  local text = ""
  for i = 1, #lines do text = text .. i .. ":" .. lines[i] .. "|" end
  if lines[1] < lines[#lines] then total = total + 1 end
  total = (total + #text) % 65536
end
g.print("wordwrap " .. total .. " " .. distinct .. "\n")
