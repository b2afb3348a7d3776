-- n generations of the game of life on a 64 by 64 torus held as an array of
-- rows of booleans, cell (i, j) alive at first when (3i^2 + 5j + ij) mod 7 <
-- 3; each generation is written into a second grid and the two swap. Prints
-- the cells alive at the end. Arrays are indexed from 0, as on the other
-- side.
local n = tonumber(arg[1] or 1000)
local size = 64
local function makeGrid()
  local grid = {}
  for i = 0, size - 1 do
    local row = {}
    for j = 0, size - 1 do row[j] = (3 * i * i + 5 * j + i * j) % 7 < 3 end
    grid[i] = row
  end
  return grid
end
local grid, nextGrid = makeGrid(), makeGrid()
for _ = 1, n do
  for i = 0, size - 1 do
    local up = grid[(i + size - 1) % size]
    local mid = grid[i]
    local down = grid[(i + 1) % size]
    local out = nextGrid[i]
    for j = 0, size - 1 do
      local l = (j + size - 1) % size
      local r = (j + 1) % size
      local around = 0
      if up[l] then around = around + 1 end
      if up[j] then around = around + 1 end
      if up[r] then around = around + 1 end
      if mid[l] then around = around + 1 end
      if mid[r] then around = around + 1 end
      if down[l] then around = around + 1 end
      if down[j] then around = around + 1 end
      if down[r] then around = around + 1 end
      if around == 3 then
        out[j] = true
      elseif around == 2 then
        out[j] = mid[j]
      else
        out[j] = false
      end
    end
  end
  grid, nextGrid = nextGrid, grid
end
local alive = 0
for i = 0, size - 1 do
  local row = grid[i]
  for j = 0, size - 1 do
    if row[j] then alive = alive + 1 end
  end
end
print(string.format("%d", alive))
