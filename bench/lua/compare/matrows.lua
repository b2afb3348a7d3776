-- n rounds of the product c = a b of two 40 x 40 Int matrices held as
-- arrays of rows, a[i][k] = (i + 2k) mod 7 and b[k][j] = (3k + j) mod 5 to
-- start, each cell c[i][j] summed over k as a[i][k] * b[k][j]; after each
-- round, c[r][7r mod 40] (r the round mod 40) is added to the total and
-- a[r][r mod 3] grows by 1. Prints the total. Arrays are indexed from 0, as
-- on the other side.
local n = tonumber(arg[1] or 400)
local size = 40
local function grid(cell)
  local g = {}
  for i = 0, size - 1 do
    local row = {}
    for j = 0, size - 1 do row[j] = cell(i, j) end
    g[i] = row
  end
  return g
end
local a = grid(function(i, j) return (i + j * 2) % 7 end)
local b = grid(function(i, j) return (i * 3 + j) % 5 end)
local c = grid(function() return 0 end)
local total = 0
for round = 0, n - 1 do
  for i = 0, size - 1 do
    for j = 0, size - 1 do
      local s = 0
      for k = 0, size - 1 do s = s + a[i][k] * b[k][j] end
      c[i][j] = s
    end
  end
  local r = round % 40
  total = total + c[r][(r * 7) % 40]
  a[r][r % 3] = a[r][r % 3] + 1
end
print(string.format("%d", total))
