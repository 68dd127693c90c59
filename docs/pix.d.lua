---@meta
-- pix.d.lua: definitions of the device's script environment for the Lua
-- language server.  The device's globals are g, table and lib, and
-- nothing else: turn the server's built-in libraries off (see
-- docs/scripting.md, "Editor support") so that print, string, math and the
-- rest are flagged as they would fail on the device.
--
-- Arguments are cut toward zero to 16-bit integers; "byte" arguments keep
-- their low 8 bits.  A wrong number of arguments does nothing and returns
-- nothing.

---The device library.
g = {}

---Writes one value on the text console (direct mode only); no newline.
---@param value string|number|boolean|nil
function g.print(value) end

---Number entry on the console (direct mode only).  Keys are read about
---every 0.4 s; validate ends with the number typed, cancel with -1.
---Returns nothing in buffered mode.
---@param prompt string|number
---@return number|nil value
function g.inputnum(prompt) end

---1 while the key at (row, column) of the key matrix is down, else 0.
---@param row integer 0..15
---@param column integer 1..6
---@return integer down
function g.key(row, column) end

---Enters buffered mode and shows the back buffer.
function g.refresh() end

---Buffered mode: clears the back buffer.  Direct mode: clears display page
---p (default 0, the console).
---@param p? integer 0..5
function g.clear(p) end

---m = 1: grey mode off, direct mode.  Anything else: grey mode on,
---buffered mode, the label "GREYMODE" shown.
---@param m integer
function g.setcolor(m) end

---One dot.  Buffered mode: x 1..128, y 1..64, colour 0..5 into the back
---buffer.  Direct mode: x 0..127, y 0..63 on the screen, c 0 clear, 1 set.
---@param x integer
---@param y integer
---@param c integer
function g.pixl(x, y, c) end

---Direct mode: the dot of page p (default 0): 1 or 0, -2 off the screen,
----1 for a wrong argument count.  Buffered mode: nothing.
---@param x integer
---@param y integer
---@param p? integer
---@return integer|nil dot
function g.tstpixel(x, y, p) end

---Buffered mode: every dot of the back buffer in colour c (5 inverts).
---@param c integer 0..5
function g.fill(c) end

---Buffered mode: draws sprite string s, or sprite slot s (1..5), with its
---anchor at (x, y), 0-based, x and y bytes.
---@param x integer
---@param y integer
---@param s string|integer
function g.sprite(x, y, s) end

---Buffered mode: draws text t (or a number) in the 4 x 5 glyphs, a pen
---step of 5 columns, from (x, y), 0-based.
---@param x integer
---@param y integer
---@param t string|number
function g.letter(x, y, t) end

---Waits (n mod 256) x 20 ms.
---@param n integer
function g.wait(n) end

---A whole number from 0 to m - 1 (m a byte), seeded afresh at every call.
---@param m integer
---@return integer r
function g.random(m) end

---x rounded to the nearest whole number, halves away from zero.
---@param x number
---@return number rounded
function g.int(x) end

---One contrast step: 1 up, -1 down.
---@param d integer
function g.cont(d) end

---g.state(1) saves the back buffer, g.state(2) restores it (buffered
---mode); in direct mode g.state(m) releases the save buffers.
---g.state(i, s) keeps a copy of sprite string s in slot i (1..5).
---@param m integer
---@param s? string|number
function g.state(m, s) end

---1: the bytes of memory free for the script; 2: 100; 3: ends the program
---at once with status 1; other k: -1.  A non-number k is an error.
---@param k integer
---@return number|nil result
function g.misc(k) end

---The base functions the device has.
lib = {}

---@generic T
---@param v T
---@param message? any
---@return T
function lib.assert(v, message) end

---@param opt? "stop"|"restart"|"collect"|"count"|"step"|"setpause"|"setstepmul"
---@param arg? integer
---@return any
function lib.collectgarbage(opt, arg) end

---Raises an error; with debug information a string message gets the
---position "file.lua:line: " at level 1.
---@param message any
---@param level? integer
function lib.error(message, level) end

---@param t table
---@param index? any
---@return any key
---@return any value
function lib.next(t, index) end

---@param f function
---@param ... any
---@return boolean ok
---@return any ...
function lib.pcall(f, ...) end

---@param e any
---@param base? integer
---@return number|nil
function lib.tonumber(e, base) end

---Numbers as "%g": six significant digits.
---@param v any
---@return string
function lib.tostring(v) end

---@param v any
---@return "nil"|"number"|"string"|"boolean"|"table"|"function"|"thread"|"userdata"
function lib.type(v) end

---@param list table
---@param i? integer
---@param j? integer
---@return any ...
function lib.unpack(list, i, j) end

---@generic V
---@param t V[]
---@return fun(t: V[], i: integer): integer, V
---@return V[]
---@return integer
function lib.ipairs(t) end

---@generic K, V
---@param t table<K, V>
---@return fun(t: table<K, V>, k?: K): K, V
---@return table<K, V>
---@return nil
function lib.pairs(t) end

---The table functions the device has.
table = {}

---@param t table
---@return integer
function table.getn(t) end

---@param t table
---@return number
function table.maxn(t) end

---table.insert(t, value) or table.insert(t, pos, value).
---@param t table
---@param pos integer|any
---@param value? any
function table.insert(t, pos, value) end

---@param t table
---@param pos? integer
---@return any
function table.remove(t, pos) end

---Always fails: "'setn' is obsolete".
---@param t table
---@param n integer
function table.setn(t, n) end
