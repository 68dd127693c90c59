-- scores.lua (training): a merge sort with a comparison function over
-- records, numbers turned into text for a table of scores.
local function merge(a, lo, mid, hi, less, tmp)
  local i, j, k = lo, mid + 1, lo
  while i <= mid and j <= hi do
    if less(a[j], a[i]) then tmp[k] = a[j] j = j + 1 else tmp[k] = a[i] i = i + 1 end
    k = k + 1
  end
  while i <= mid do tmp[k] = a[i] i = i + 1 k = k + 1 end
  while j <= hi do tmp[k] = a[j] j = j + 1 k = k + 1 end
  for m = lo, hi do a[m] = tmp[m] end
end
local function sort(a, lo, hi, less, tmp)
  if lo >= hi then return end
  local mid = (lo + hi - (lo + hi) % 2) / 2
  sort(a, lo, mid, less, tmp)
  sort(a, mid + 1, hi, less, tmp)
  merge(a, lo, mid, hi, less, tmp)
end
local seed, text = 3, ""
for round = 1, 240 do
  local rows = {}
  for i = 1, 50 do
    seed = (seed * 75 + 74) % 65537
    rows[i] = {name = "p" .. i, score = seed % 1000}
  end
  sort(rows, 1, 50, function(a, b) return a.score > b.score end, {})
  text = ""
  for i = 1, 5 do text = text .. rows[i].name .. "=" .. rows[i].score .. " " end
end
g.print("scores " .. text .. "\n")
