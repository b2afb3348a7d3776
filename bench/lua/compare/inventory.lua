-- A stock of 500 records (count, price) in a table keyed by item name; n
-- rounds of valuing it, looking each record up by the names in a table
-- (indexed from 0). Prints the value of all rounds.
local n = tonumber(arg[1] or 40000)
local count = 500
local names, stock = {}, {}
for i = 0, count - 1 do names[i] = "item-" .. i end
for i = 0, count - 1 do stock[names[i]] = {count = i % 17, price = (i % 23) * 0.5} end
local total = 0.0
for _ = 1, n do
  for i = 0, count - 1 do
    local name = names[i]
    total = total + stock[name].price * (stock[name].count + 0.0)
  end
end
print(string.format("%.9f", total))
