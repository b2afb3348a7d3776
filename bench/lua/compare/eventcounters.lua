-- n events, each counted under constant names in a table of statistics:
-- one of four kinds by i mod 7, and the bytes it carried (16 times that).
-- Prints the counts folded.
local n = tonumber(arg[1] or 20000000)
local stats = {clicks = 0, keys = 0, frames = 0, ticks = 0, bytes = 0}
for i = 0, n - 1 do
  local kind = i % 7
  if kind == 0 then
    stats["clicks"] = 1 + stats["clicks"]
  elseif kind < 3 then
    stats["keys"] = 1 + stats["keys"]
  elseif kind < 6 then
    stats["frames"] = 1 + stats["frames"]
  else
    stats["ticks"] = 1 + stats["ticks"]
  end
  stats["bytes"] = kind * 16 + stats["bytes"]
end
local folded = 0
for _, name in ipairs({"clicks", "keys", "frames", "ticks", "bytes"}) do
  folded = folded * 31 + stats[name]
end
print(string.format("%d", folded))
