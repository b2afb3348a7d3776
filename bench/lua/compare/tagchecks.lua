-- A set of the tags "tag<3 j>" for j < 1000; then n records, record i asking
-- for "tag<i mod 3000>" and "tag<7 i mod 2000>", each found counted. Prints
-- the count.
local n = tonumber(arg[1] or 3000000)
local s = {}
for j = 0, 999 do s["tag" .. string.format("%d", j * 3)] = true end
local found = 0
for i = 0, n - 1 do
  if s["tag" .. string.format("%d", i % 3000)] then found = found + 1 end
  if s["tag" .. string.format("%d", (i * 7) % 2000)] then found = found + 1 end
end
print(string.format("%d", found))
