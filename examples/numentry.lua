-- numentry.lua: number entry with g.inputnum.
--
-- g.inputnum clears the console, shows its own line and the prompt, and
-- blocks until validate (the number typed) or cancel (-1).  It looks at
-- the keys once every 0.4 s: hold each key at least that long.

local n = g.inputnum("How many?")
if n == -1 then
  g.print("Cancelled.\n")
else
  g.print("\nYou typed " .. n .. ",\ntwice that is " .. n * 2 .. ".\n")
end
g.wait(100) -- two seconds to read it
