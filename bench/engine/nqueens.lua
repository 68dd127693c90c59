-- Backtracking over arrays: the solutions of the eight queens, counted.
local function queens(n)
  local col, d1, d2 = {}, {}, {}
  local count = 0
  local function place(r)
    if r > n then
      count = count + 1
      return
    end
    for c = 1, n do
      if not col[c] and not d1[r + c] and not d2[r - c + n] then
        col[c], d1[r + c], d2[r - c + n] = true, true, true
        place(r + 1)
        col[c], d1[r + c], d2[r - c + n] = false, false, false
      end
    end
  end
  place(1)
  return count
end
local s = 0
for pass = 1, 72 do s = s + queens(8) end
return s
