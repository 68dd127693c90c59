-- Balloon shooting game.
--
-- Five balloons rise in fixed columns; the crosshair bursts them, the score
-- counts frames and falls back to 1 when one escapes over the top.  Every
-- drawing call goes to the back buffer in grey mode; g.refresh shows it.

-- Device functions used every frame are taken once, so the play loop makes
-- no lookups in g.
local key = g.key
local pixl = g.pixl
local refresh = g.refresh
local clear = g.clear
local sprite = g.sprite
local letter = g.letter
local state = g.state

-- Crosshair centre, score frame counter and the three pictures.
local aimx, aimy = 70, 32
local tick = 0
local aimsprite = "\000\000\003\003\064\064\000\224\224\000\064\064\000\000"
local balloonsprite = "\000\000\016\016\168\042\252\063\168\042\084\085\254\127\084\085\170\170\175\255\242\170\085\085\087\253\169\086\170\170\171\254\086\169\085\085\087\245\169\090\170\170\171\250\084\165\085\085\085\245\171\090\186\170\171\250\084\165\125\085\069\253\187\082\250\170\131\254\124\169\125\085\069\255\187\084\170\042\170\127\086\042\084\021\252\063\084\021\128\000\240\000\160\000\000\000\024\000\024\000\000"
local popsprite = "\000\000\016\016\168\042\252\063\168\042\084\080\254\127\084\095\042\170\175\245\242\191\149\095\087\224\233\123\202\159\043\224\246\176\213\095\055\224\105\120\202\135\043\248\116\168\149\079\117\240\203\092\186\167\107\248\212\175\125\081\197\255\187\094\250\170\131\255\124\168\125\085\069\255\187\084\170\042\170\127\086\042\084\021\252\063\084\021\128\000\240\000\160\000\000\000\024\000\024\000\000"

-- The balloons, always tested in this order: column, top edge, rise speed
-- and sub-pixel accumulator (speeds and accumulators in 1/100 pixel).
local bx1, by1, bspeed1, bacc1 = 60, 40, -15, 0
local bx2, by2, bspeed2, bacc2 = 40, 20, -15, 0
local bx3, by3, bspeed3, bacc3 = 20, 60, -15, 0
local bx4, by4, bspeed4, bacc4 = 1, 40, -15, 0
local bx5, by5, bspeed5, bacc5 = 80, 60, -15, 0

-- New speeds from the level and one random number: 1 and 5 fastest,
-- 2 and 4 slowest, 3 between.
function dess()
  rand = g.random(6)
  bspeed1 = -15 - level - rand
  bspeed2 = -15 + rand - level
  bspeed3 = -15 - level
  bspeed4 = -15 + rand - level
  bspeed5 = -15 - rand - level
end

-- A shot: the first balloon whose square holds the crosshair strictly
-- inside bursts alone on a blank back buffer and goes back below the
-- screen in its column.
function exe()
  if bx1 < aimx and aimx < bx1 + 16 and by1 < aimy and aimy < by1 + 16 then
    clear()
    sprite(bx1, by1, popsprite)
    by1 = 70
    bx1 = 60
  elseif bx2 < aimx and aimx < bx2 + 16 and by2 < aimy and aimy < by2 + 16 then
    clear()
    sprite(bx2, by2, popsprite)
    by2 = 70
    bx2 = 40
  elseif bx3 < aimx and aimx < bx3 + 16 and by3 < aimy and aimy < by3 + 16 then
    clear()
    sprite(bx3, by3, popsprite)
    by3 = 70
    bx3 = 20
  elseif bx4 < aimx and aimx < bx4 + 16 and by4 < aimy and aimy < by4 + 16 then
    clear()
    sprite(bx4, by4, popsprite)
    by4 = 70
    bx4 = 1
  elseif bx5 < aimx and aimx < bx5 + 16 and by5 < aimy and aimy < by5 + 16 then
    clear()
    sprite(bx5, by5, popsprite)
    by5 = 70
    bx5 = 80
  end
end

-- One frame of rise: at most one pixel per balloon.
function bouger()
  bacc1 = bacc1 + bspeed1
  bacc2 = bacc2 + bspeed2
  bacc3 = bacc3 + bspeed3
  bacc4 = bacc4 + bspeed4
  bacc5 = bacc5 + bspeed5
  if bacc1 < -100 then
    by1 = by1 - 1
    bacc1 = bacc1 + 100
  end
  if bacc2 < -100 then
    by2 = by2 - 1
    bacc2 = bacc2 + 100
  end
  if bacc3 < -100 then
    by3 = by3 - 1
    bacc3 = bacc3 + 100
  end
  if bacc4 < -100 then
    by4 = by4 - 1
    bacc4 = bacc4 + 100
  end
  if bacc5 < -100 then
    by5 = by5 - 1
    bacc5 = bacc5 + 100
  end
end

-- A one-pixel frame round the screen (g.pixl is 1-based in grey mode).
function entoure()
  for i = 1, 128 do
    pixl(i, 1, 3)
    pixl(i, 64, 3)
  end
  for i = 1, 63 do
    pixl(128, i, 3)
    pixl(1, i, 3)
  end
end

-- The play-screen background, saved for the frame restores, and the two
-- pictures the loop draws by slot.
function dessin()
  lib.collectgarbage("stop")
  clear()
  entoure()
  for i = 1, 63 do
    pixl(98, i, 3)
  end
  letter(100, 10, "SCORE:")
  letter(100, 30, "F1:")
  letter(100, 36, "QUIT")
  state(1)
  state(1, balloonsprite)
  state(2, aimsprite)
end

-- Play, one frame a pass, until the quit key is down at the start of one.
function loop()
  dessin()
  while key(10, 1) == 0 do
    if by1 < -20 then
      A = 1
      by1 = 70
    elseif by2 < -20 then
      A = 1
      by2 = 70
    elseif by3 < -20 then
      A = 1
      by3 = 70
    elseif by4 < -20 then
      A = 1
      by4 = 70
    elseif by5 < -20 then
      A = 1
      by5 = 70
    end
    if key(9, 1) == 1 then
      aimx = aimx - 2
    end
    if key(9, 4) == 1 then
      aimx = aimx + 2
    end
    if key(9, 2) == 1 then
      aimy = aimy - 2
    end
    if key(9, 3) == 1 then
      aimy = aimy + 2
    end
    sprite(bx1, by1, 1)
    sprite(bx2, by2, 1)
    sprite(bx3, by3, 1)
    sprite(bx4, by4, 1)
    sprite(bx5, by5, 1)
    sprite(aimx - 1, aimy - 1, 2)
    letter(100, 15, A)
    if key(1, 5) == 1 then
      exe()
    end
    tick = tick + 1
    if tick == 10 then
      tick = 1
      A = A + 1
    end
    if A > 100 then
      tick = 1
      A = 0
      level = level + 10
      dess()
    end
    refresh()
    clear()
    state(2)
    bouger()
  end
end

-- Title menu: digits 1 to 9 choose levels 20 to 60, validate starts.
-- The refresh opens each pass, so the texts show from the second pass on.
function dep()
  clear()
  g.fill(1)
  entoure()
  state(1)
  level = 20
  while key(1, 5) == 0 do
    refresh()
    clear()
    state(2)
    g.letter(40, 30, "DEMARRER")
    g.letter(40, 40, "NIVEAU")
    g.letter(5, 55, "DEVELOPPE PAR ZOL")
    g.letter(70, 40, (level - 15) / 5)
    if key(2, 1) == 1 then
      level = 20
    elseif key(2, 2) == 1 then
      level = 25
    elseif key(2, 3) == 1 then
      level = 30
    elseif key(3, 1) == 1 then
      level = 35
    elseif key(3, 2) == 1 then
      level = 40
    elseif key(3, 3) == 1 then
      level = 45
    elseif key(4, 1) == 1 then
      level = 50
    elseif key(4, 2) == 1 then
      level = 55
    elseif key(4, 3) == 1 then
      level = 60
    end
  end
end

-- End screen: the final score on white for 1000 mod 256 = 232 units of 20 ms.
function fin()
  clear()
  letter(10, 30, "SCORE:")
  letter(50, 30, A)
  refresh()
  g.wait(1000)
end

A = 1
g.setcolor(2)
g.cont(-1)
g.cont(-1)
dep()
dess()
loop()
fin()
g.setcolor(1)
