-- The n by n matrix a[i][j] = 1 + ((3i + 5j) mod 7) / 8, an array of row
-- arrays, and x all ones; 40 rounds of y = a x, the sum of y, and x = y /
-- that sum. Prints the last sum. Arrays are indexed from 0, as on the other
-- side.
local n = tonumber(arg[1] or 200)
local a, x, y = {}, {}, {}
for i = 0, n - 1 do
  local row = {}
  for j = 0, n - 1 do row[j] = (3 * i + 5 * j) % 7 / 8.0 + 1.0 end
  a[i] = row
  x[i] = 1.0
  y[i] = 0.0
end
local total = 0.0
for _ = 1, 40 do
  total = 0.0
  for i = 0, n - 1 do
    local row, s = a[i], 0.0
    for j = 0, n - 1 do s = s + row[j] * x[j] end
    y[i] = s
    total = total + s
  end
  for i = 0, n - 1 do x[i] = y[i] / total end
end
print(string.format("%.9f", total))
