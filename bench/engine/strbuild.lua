-- String building: a text put together piece by piece on a stack of
-- parts, each merged with the one below once it is as long.
local function build(n)
  local stack, top = {""}, 1
  for i = 1, n do
    top = top + 1
    stack[top] = "<" .. i .. ">"
    while top > 1 and #stack[top] >= #stack[top - 1] do
      stack[top - 1] = stack[top - 1] .. stack[top]
      stack[top] = nil
      top = top - 1
    end
  end
  local s = ""
  for i = top, 1, -1 do s = stack[i] .. s end
  return s
end
local n = 0
for pass = 1, 900 do n = (n + #build(200)) % 65536 end
return n
