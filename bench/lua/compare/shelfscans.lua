-- A shelf of 500 items, item i held (7i + 3) mod 11 + 1 times at a price of
-- (13i + 5) mod 97 + 1, as one record of a quantity array, a price array and
-- their count; each of n rounds adds up quantity times price over the shelf,
-- reading every array through the record, and then adds 1 to the quantity
-- of item (round mod count). Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 20000)
local size = 500
local qty, price = {}, {}
for i = 0, size - 1 do qty[i] = (i * 7 + 3) % 11 + 1 end
for i = 0, size - 1 do price[i] = (i * 13 + 5) % 97 + 1 end
local shelf = { qty = qty, price = price, count = size }
qty, price = nil, nil
local total = 0
for round = 0, n - 1 do
  local i = 0
  while i < shelf.count do
    total = total + shelf.qty[i] * shelf.price[i]
    i = i + 1
  end
  local k = round % shelf.count
  shelf.qty[k] = shelf.qty[k] + 1
end
print(string.format("%d", total))
