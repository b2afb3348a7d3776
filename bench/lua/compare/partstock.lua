-- Prices and stock counts of the 25000 parts "part-<2 j>", j mod 90 + 10 and
-- j mod 7 each; then n orders, order i of "part-<13 i mod 60000>", asked of
-- both tables where the price table holds it (price times stock added),
-- else 3 taken off. Prints the total.
local n = tonumber(arg[1] or 3000000)
local prices, stock = {}, {}
for j = 0, 24999 do
  local key = "part-" .. string.format("%d", j * 2)
  prices[key] = j % 90 + 10
  stock[key] = j % 7
end
local total = 0
for i = 0, n - 1 do
  local key = "part-" .. string.format("%d", (i * 13) % 60000)
  if prices[key] ~= nil then
    total = total + prices[key] * stock[key]
  else
    total = total - 3
  end
end
print(string.format("%d", total))
