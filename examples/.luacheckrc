-- .luacheckrc: what luacheck knows of a device script. The device has no
-- standard library: its only globals are the tables g, table and lib, with
-- the fields docs/pix.d.lua describes, so that a name the device lacks
-- (print, string.format, math) is flagged as pixc warns of it.
stds.pix = {
  read_globals = {
    g = {
      fields = {
        "print", "inputnum", "key", "refresh", "clear", "setcolor", "pixl",
        "tstpixel", "fill", "sprite", "letter", "wait", "random", "int",
        "cont", "state", "misc",
      },
    },
    table = {
      fields = {
        "getn", "maxn", "insert", "remove", "setn",
      },
    },
    lib = {
      fields = {
        "assert", "collectgarbage", "error", "next", "pcall", "tonumber",
        "tostring", "type", "unpack", "ipairs", "pairs",
      },
    },
  },
}
std = "pix"
-- A script may define its own globals at its top level.
allow_defined_top = true
