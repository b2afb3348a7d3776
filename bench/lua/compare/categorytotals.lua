-- 4000 purchases (a category, one of 60 names of 8 to 14 bytes, and an
-- amount) added into Float totals by category, n times over. Prints the
-- totals, each times its number plus one, summed and rounded down.
local n = tonumber(arg[1] or 3000)
local cats, amounts = {}, {}
for i = 0, 3999 do cats[i] = "category-" .. tostring(i * 104729 % 60) end
for i = 0, 3999 do amounts[i] = (i % 97) * 0.25 end
local totals = {}
for k = 0, 59 do totals["category-" .. tostring(k)] = 0.0 end
for _ = 1, n do
  for i = 0, 3999 do
    local cat = cats[i]
    totals[cat] = amounts[i] + totals[cat]
  end
end
local sum = 0.0
for k = 0, 59 do
  local cat = "category-" .. tostring(k)
  sum = sum + (k + 1) * totals[cat]
end
print(string.format("%d", math.floor(sum)))
