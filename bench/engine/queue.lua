-- Queues: values pushed at the tail of a ring of indices and taken at its
-- head, and a stack kept with table.insert and table.remove.
local q, head, tail = {}, 1, 0
local st = {}
local n = 0
for pass = 1, 17500 do
  for i = 1, 48 do
    tail = tail + 1
    q[tail] = i + pass
  end
  for i = 1, 48 do
    n = n + q[head]
    q[head] = nil
    head = head + 1
  end
  if head > tail then head, tail = 1, 0 end
  for i = 1, 16 do table.insert(st, i) end
  for i = 1, 16 do n = n + table.remove(st) end
  n = n % 65536
end
return n
