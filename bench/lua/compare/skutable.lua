-- n item codes "sku-<(i * 7919) mod n>" (each made when used), stored with
-- value i; codes of i mod 4 = 1 removed, then stored again with value 2i;
-- then every code looked up, the values summed. Prints the sum.
local n = tonumber(arg[1] or 300000)
local function code(i) return "sku-" .. tostring((i * 7919) % n) end
local d = {}
for i = 0, n - 1 do d[code(i)] = i end
for i = 1, n - 1, 4 do d[code(i)] = nil end
for i = 1, n - 1, 4 do d[code(i)] = 2 * i end
local sum = 0
for i = 0, n - 1 do sum = sum + d[code(i)] end
print(string.format("%d", sum))
