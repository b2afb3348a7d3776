-- Prices of 400 items, "sku-<k>" -> 1.5 + 0.25 * (k mod 37), and 3000 orders
-- naming item i * 7919 mod 400, totalled n times over. Prints the total in
-- hundredths.
local function orders(n)
  local prices, list = {}, {}
  for k = 0, 399 do prices["sku-" .. k] = (k % 37) * 0.25 + 1.5 end
  for i = 0, 2999 do list[i] = "sku-" .. ((i * 7919) % 400) end
  local total = 0.0
  for _ = 1, n do
    for i = 0, 2999 do total = total + prices[list[i]] end
  end
  return math.floor(total * 100.0)
end
print(string.format("%d", orders(tonumber(arg[1] or 3000))))
