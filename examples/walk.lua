-- walk.lua: a sprite animation made from pictures.  The three frames of
-- the walker are PNG pictures kept beside this script (walk1.png to
-- walk3.png, 10 x 12 dots, drawn in any image editor: black, half grey,
-- white and transparent dots); pixc sprite wrote the lines below from them:
--
--   pixc sprite --name step walk1.png walk2.png walk3.png
--
-- and `pixc sprite --png walk.lua -o frames.png` draws them back.  They are
-- 10 dots wide, so each is one wide strip of 16 columns, its right 6
-- transparent.

-- pixc sprite writes a picture a line, however long.
-- luacheck: push no max line length
local step1 = "\0\0\12\16\0\0\0\12\0\12\0\12\0\18\0\18\0\12\0\18\0\18\0\0\0\12\0\12\0\0\0\30\0\30\0\0\0-\0-\0\0\0-\0-\0\0\0\12\0\12\0\0\0\18\0\18\0\0\0!\0!\0\0\0!\0!\0\0\128a\128a\0"
local step2 = "\0\0\12\16\0\0\0\12\0\12\0\12\0\18\0\18\0\12\0\18\0\18\0\0\0\12\0\12\0\0\0\30\0\30\0\2\0\30\0\28\0\16\0\28\0\12\0\0\0\12\0\12\0\0\0\12\0\12\0\0\0\10\0\10\0\0\0\18\0\18\0\0\0\27\0\27\0"
local step3 = "\0\0\12\16\0\0\0\12\0\12\0\12\0\18\0\18\0\12\0\18\0\18\0\0\0\12\0\12\0\0\0\30\0\30\0 \0-\0\13\0\1\0-\0,\0\0\0\12\0\12\0\0\0\10\0\10\0\0\0\17\0\17\0\0\0!\0!\0\0\192`\192`\0"
-- luacheck: pop

local frames = {step1, step2, step3, step2}

g.setcolor(0)
local x, frame = 0, 1
while x < 118 do
  g.clear()
  for i = 0, 127, 4 do g.pixl(i + 1, 50, 4) end -- the ground, dotted
  g.sprite(x, 38, frames[frame])
  g.refresh()
  g.wait(5) -- 100 ms a frame
  -- A new picture every frame, a step of 2 dots: the feet keep pace.
  frame = frame % #frames + 1
  x = x + 2
end
g.wait(25)
