-- 20000 entries "item:<2j>" holding j; then n probes, probe i building
-- "item:<31 i mod 40000>" and, where the table holds it (the even numbers),
-- adding its value. Prints the values found, summed.
local n = tonumber(arg[1] or 1000000)
local d = {}
for j = 0, 19999 do d["item:" .. string.format("%d", j * 2)] = j end
local total = 0
for i = 0, n - 1 do
  local v = d["item:" .. string.format("%d", (i * 31) % 40000)]
  if v ~= nil then total = total + v end
end
print(string.format("%d", total))
