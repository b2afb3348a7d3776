-- 1000 records {price = (13i + 5) mod 100, qty = i mod 7 + 1} in an array;
-- each of n rounds adds up items[i].price * items[i].qty and then raises the
-- price of item (round mod 1000) by 1. Prints the sum over rounds. Arrays
-- are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 30000)
local count = 1000
local items = {}
for i = 0, count - 1 do items[i] = { price = (i * 13 + 5) % 100, qty = i % 7 + 1 } end
local total = 0
for round = 0, n - 1 do
  for i = 0, count - 1 do total = total + items[i].price * items[i].qty end
  local item = items[round % 1000]
  item.price = item.price + 1
end
print(string.format("%d", total))
