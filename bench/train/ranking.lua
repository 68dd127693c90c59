-- ranking.lua (training): a quicksort and a binary heap, each ordered by
-- a comparison function given to it, over records ranked by several keys,
-- and binary search in the result.
local function qsort(a, lo, hi, before)
  while lo < hi do
    local p, i = a[(lo + hi - (lo + hi) % 2) / 2], lo
    local j = hi
    while i <= j do
      while before(a[i], p) do i = i + 1 end
      while before(p, a[j]) do j = j - 1 end
      if i <= j then a[i], a[j] = a[j], a[i] i = i + 1 j = j - 1 end
    end
    if j - lo < hi - i then qsort(a, lo, j, before) lo = i
    else qsort(a, i, hi, before) hi = j end
  end
end
local function push(h, v, before)
  local n = #h + 1
  h[n] = v
  while n > 1 do
    local up = (n - n % 2) / 2
    if not before(h[n], h[up]) then break end
    h[n], h[up] = h[up], h[n]
    n = up
  end
end
local function pop(h, before)
  local top, n = h[1], #h
  h[1] = h[n]
  h[n] = nil
  n = n - 1
  local i = 1
  while true do
    local l, best = i * 2, i
    if l <= n and before(h[l], h[best]) then best = l end
    if l + 1 <= n and before(h[l + 1], h[best]) then best = l + 1 end
    if best == i then break end
    h[i], h[best] = h[best], h[i]
    i = best
  end
  return top
end
local function bylevel(a, b)
  if a.level ~= b.level then return a.level > b.level end
  return a.id < b.id
end
local function byid(a, b) return a.id < b.id end
local seed, check = 9, 0
for round = 1, 300 do
  local rows = {}
  for i = 1, 40 do
    seed = (seed * 41 + 7) % 2039
    rows[i] = {id = seed, level = seed % 9}
  end
  qsort(rows, 1, #rows, bylevel)
  check = check + rows[1].id
  qsort(rows, 1, #rows, byid)
  local lo, hi, want = 1, #rows, rows[round % 40 + 1].id
  while lo < hi do
    local mid = (lo + hi - (lo + hi) % 2) / 2
    if rows[mid].id < want then lo = mid + 1 else hi = mid end
  end
  check = check + lo
  local h = {}
  for i = 1, #rows do push(h, rows[i], bylevel) end
  for i = 1, 10 do check = check + pop(h, bylevel).level end
  check = check % 65536
end
g.print("ranking " .. check .. "\n")
