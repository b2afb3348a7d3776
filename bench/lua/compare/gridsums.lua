-- A 100 x 100 grid of Ints held as an array of row arrays, cell (i, j)
-- starting at (7i + 3j) mod 10; each of n rounds sums every cell as
-- grid[i][j] and then adds 1 to cell (round mod 100, round mod 97). Prints
-- the sum over rounds. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 3000)
local size = 100
local grid = {}
for i = 0, size - 1 do
  local row = {}
  for j = 0, size - 1 do row[j] = (i * 7 + j * 3) % 10 end
  grid[i] = row
end
local total = 0
for round = 0, n - 1 do
  for i = 0, size - 1 do
    for j = 0, size - 1 do total = total + grid[i][j] end
  end
  local r, c = round % 100, round % 97
  grid[r][c] = grid[r][c] + 1
end
print(string.format("%d", total))
