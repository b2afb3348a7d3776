-- A set of the 20000 names "user:<7919 j mod 50021>"; then n asks, ask i of
-- "user:<31 i mod 60000>". Prints the names found.
local n = tonumber(arg[1] or 3000000)
local s = {}
for j = 0, 19999 do s["user:" .. string.format("%d", (j * 7919) % 50021)] = true end
local found = 0
for i = 0, n - 1 do
  if s["user:" .. string.format("%d", (i * 31) % 60000)] then found = found + 1 end
end
print(string.format("%d", found))
