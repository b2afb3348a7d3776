-- 300 items as records (price, sold) in a table keyed by name ("item-<k>"),
-- and 5000 orders naming them in an array; n orders filled, each reading the
-- name and the item into locals, adding price times quantity (i mod 5 + 1)
-- and counting the item sold. Prints the total plus the sum over items of
-- sold times k.
local n = tonumber(arg[1] or 20000000)
local itemCount, orderCount = 300, 5000
local items = {}
for k = 0, itemCount - 1 do items["item-" .. k] = {price = k * 17 % 100 + 1, sold = 0} end
local orders = {}
for k = 0, orderCount - 1 do orders[k] = "item-" .. (k * 37 % itemCount) end
local total = 0
for i = 0, n - 1 do
  local name = orders[i % orderCount]
  local item = items[name]
  total = total + item.price * (i % 5 + 1)
  item.sold = item.sold + 1
end
for k = 0, itemCount - 1 do
  local item = items["item-" .. k]
  total = total + item.sold * k
end
print(string.format("%d", total))
