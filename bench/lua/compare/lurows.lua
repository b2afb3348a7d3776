-- The n by n matrix a[i][j] = n on the diagonal and 1 / (1 + (7i + 3j) mod
-- 11) off it, an array of row arrays, factored in place into L (below the
-- diagonal) and U by elimination without pivoting. Prints the sum of the
-- factored matrix's entries. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 400)
local a = {}
for i = 0, n - 1 do
  local row = {}
  for j = 0, n - 1 do
    if i == j then
      row[j] = n + 0.0
    else
      row[j] = 1.0 / (1 + (i * 7 + j * 3) % 11)
    end
  end
  a[i] = row
end
for k = 0, n - 1 do
  local rk = a[k]
  local pivot = rk[k]
  for i = k + 1, n - 1 do
    local ri = a[i]
    local f = ri[k] / pivot
    ri[k] = f
    for j = k + 1, n - 1 do
      ri[j] = ri[j] - f * rk[j]
    end
  end
end
local sum = 0.0
for i = 0, n - 1 do
  local row = a[i]
  for j = 0, n - 1 do sum = sum + row[j] end
end
print(string.format("%.9f", sum))
