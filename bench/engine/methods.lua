-- Method calls: objects whose fields hold their functions, called with
-- the colon form, reading and writing fields of self.
local function move(self, dx, dy)
  self.x = self.x + dx
  self.y = self.y + dy
end
local function area(self) return self.w * self.h end
local function grow(self) self.w = self.w % 7 + 1 return self end
local objs = {}
for i = 1, 50 do
  objs[i] = {x = i, y = -i, w = i % 5, h = 3, move = move, area = area, grow = grow}
end
local s = 0
for pass = 1, 9000 do
  for i = 1, 50 do
    local o = objs[i]
    o:move(1, -1)
    s = s + o:grow():area()
  end
  s = s % 65536
end
return s + objs[1].x
