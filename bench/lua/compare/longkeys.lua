-- A table keyed by n texts of 27 to 33 bytes, then ten rounds of looking
-- every key up again from a table of them (indexed from 0). Prints the sum
-- of the values found.
local n = tonumber(arg[1] or 200000)
local keys = {}
for i = 0, n - 1 do keys[i] = "player-inventory-slot-key-" .. i end
local d = {}
for i = 0, n - 1 do d[keys[i]] = i end
local sum = 0
for _ = 1, 10 do
  for i = 0, n - 1 do sum = sum + d[keys[i]] end
end
print(string.format("%d", sum))
