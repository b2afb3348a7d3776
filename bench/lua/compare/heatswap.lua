-- n steps of heat diffusion on a 48 by 48 plate held as two grids of rows,
-- cell (i, j) ((3i + 5j) mod 11) * 0.1 at first in both. Each step writes
-- the inside cells (rows and columns 1 to 46; the border stays as it
-- began) of the second grid from the row above, the row and the row below
-- of the first, then the grids swap through a third local. Prints the sum
-- of the cells at the end. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 5000)
local size, last = 48, 47
local function makeGrid()
  local grid = {}
  for i = 0, size - 1 do
    local row = {}
    for j = 0, size - 1 do row[j] = ((3 * i + 5 * j) % 11) * 0.1 end
    grid[i] = row
  end
  return grid
end
local grid, nextGrid = makeGrid(), makeGrid()
for _ = 1, n do
  for i = 1, last - 1 do
    local up = grid[i - 1]
    local mid = grid[i]
    local down = grid[i + 1]
    local out = nextGrid[i]
    for j = 1, last - 1 do
      out[j] = mid[j] + 0.2 * (up[j] + down[j] + mid[j - 1] + mid[j + 1] - 4.0 * mid[j])
    end
  end
  local t = grid
  grid = nextGrid
  nextGrid = t
end
local sum = 0.0
for i = 0, size - 1 do
  local row = grid[i]
  for j = 0, size - 1 do sum = sum + row[j] end
end
print(string.format("%.9f", sum))
