-- hello.lua: text on the device's text console.
--
-- g.print writes one value and adds no newline.  Numbers print with "%g":
-- six significant digits.  The console holds 10 lines of 32 characters and
-- scrolls; it shows only while the script draws nothing else (direct mode).

g.print("Hello from the device!\n")
g.print("1 + 2 = " .. 1 + 2 .. "\n")
g.print("1/3 = " .. 1 / 3 .. "\n")
g.print(654321 .. " " .. 7654321 .. "\n")
g.print("Press validate.\n")

-- g.key(row, column) is 1 while that key of the matrix is down.
while g.key(1, 5) == 0 do
  g.wait(1) -- 20 ms
end

g.print("Bye.\n")
g.wait(50) -- one second, so the last line is seen before the program ends
