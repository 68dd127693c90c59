-- pairsorder.lua: tables of many sizes filled with number and string keys,
-- each walked with pairs; the result lists, case by case, the keys met in
-- order (as the indices they were made from), one case a line.
local kinds = {
  whole = function(i) return i end,
  sparse = function(i) return i * 7 + 100 end,
  negative = function(i) return -i end,
  fraction = function(i) return i * 3 + 0.5 end,
  large = function(i) return i * 97 + 40000 end,
  huge = function(i) return i * 1000003 end,
  string = function(i) return "k" .. i end,
  mixed = function(i)
    local m = i % 4
    if m == 0 then return i elseif m == 1 then return "s" .. i
    elseif m == 2 then return i + 0.25 else return -i * 11 end
  end,
}
local names = {"whole", "sparse", "negative", "fraction", "large", "huge", "string", "mixed"}
local sizes = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 31, 32, 33, 47, 63, 64, 65, 100, 127, 128, 129, 200}
local out = {}
for _, name in lib.ipairs(names) do
  local f = kinds[name]
  for _, n in lib.ipairs(sizes) do
    local t = {}
    for i = 1, n do
      local k = f(i)
      t[k] = i
    end
        local s = name .. " " .. n .. ":"
    for k, v in lib.pairs(t) do s = s .. " " .. v end
    out[#out + 1] = s
    local u = {}
    for i = 1, n do u[f(i)] = i end
    for i = 1, n, 3 do u[f(i)] = nil end
    s = name .. " " .. n .. " thinned:"
    for k, v in lib.pairs(u) do s = s .. " " .. v end
    out[#out + 1] = s
  end
end
local all = ""
for i = 1, #out do all = all .. out[i] .. "\n" end
return all
