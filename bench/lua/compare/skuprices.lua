-- Prices of the 30000 codes "sku-<3 j + 100000>", j + 1 each; then n orders,
-- order i of "sku-<100000 + 17 i mod 120000>", its price added where the
-- table has one, else 1 taken off. Prints the total.
local n = tonumber(arg[1] or 3000000)
local d = {}
for j = 0, 29999 do d["sku-" .. string.format("%d", j * 3 + 100000)] = j + 1 end
local total = 0
for i = 0, n - 1 do
  local price = d["sku-" .. string.format("%d", (i * 17) % 120000 + 100000)]
  if price ~= nil then total = total + price else total = total - 1 end
end
print(string.format("%d", total))
