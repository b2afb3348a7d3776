-- 40 x 40 Int matrices a (cell (i, k) (3i + k) mod 7) and b (cell (k, j)
-- (k + 5j) mod 11) as tables of rows; each of n rounds writes the product
-- a.b into the rows of c, cell by cell as the sum over k of a[i][k] *
-- b[k][j], adds every cell to the total, and then adds 1 to
-- a[round mod 40][round mod 37]. Prints the total. Arrays are indexed from
-- 0, as on the other side.
local n = tonumber(arg[1] or 300)
local size = 40
local function matrix(cell)
  local m = {}
  for i = 0, size - 1 do
    local row = {}
    for j = 0, size - 1 do row[j] = cell(i, j) end
    m[i] = row
  end
  return m
end
local a = matrix(function(i, j) return (i * 3 + j) % 7 end)
local b = matrix(function(i, j) return (i + j * 5) % 11 end)
local c = matrix(function() return 0 end)
local total = 0
for round = 0, n - 1 do
  for i = 0, size - 1 do
    local crow = c[i]
    for j = 0, size - 1 do
      local s = 0
      for k = 0, size - 1 do s = s + a[i][k] * b[k][j] end
      crow[j] = s
      total = total + s
    end
  end
  local r, col = round % 40, round % 37
  a[r][col] = a[r][col] + 1
end
print(string.format("%d", total))
