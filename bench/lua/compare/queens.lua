-- The placements of n queens on an n by n board, by recursive backtracking
-- over tables of booleans (indexed from 0) for the columns and both diagonals.
local function solve(row, n, cols, up, down)
  if row == n then return 1 end
  local count = 0
  for c = 0, n - 1 do
    if not cols[c] and not up[row + c] and not down[row - c + n - 1] then
      cols[c] = true
      up[row + c] = true
      down[row - c + n - 1] = true
      count = count + solve(row + 1, n, cols, up, down)
      cols[c] = false
      up[row + c] = false
      down[row - c + n - 1] = false
    end
  end
  return count
end

local n = tonumber(arg[1] or 13)
local cols, up, down = {}, {}, {}
for i = 0, n - 1 do cols[i] = false end
for i = 0, 2 * n - 2 do up[i] = false down[i] = false end
print(string.format("%d", solve(0, n, cols, up, down)))
