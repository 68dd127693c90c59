-- inventory.lua (training): records with string fields, lists kept with
-- table.insert and table.remove, walks with pairs and ipairs, names built
-- by concatenation.
local kinds = {"sword", "shield", "potion", "key", "gem", "scroll"}
local bag, total = {}, 0
for round = 1, 2400 do
  local item = {name = kinds[round % 6 + 1] .. round, weight = round % 7 + 1, count = 1}
  table.insert(bag, item)
  if #bag > 30 then
    local gone = table.remove(bag, 1)
    total = total + gone.weight * gone.count
  end
  local byname = {}
  for i, it in lib.ipairs(bag) do byname[it.name] = i end
  for name, i in lib.pairs(byname) do
    if i % 5 == 0 then bag[i].count = bag[i].count + 1 end
  end
  total = total % 65536
end
g.print("inventory " .. total .. "\n")
