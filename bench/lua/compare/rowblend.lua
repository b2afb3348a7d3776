-- A grid of 80 rows of 50 Ints, cell (i, j) (3i + j) mod 17; each of n
-- rounds walks rows 1 to 79, the row above and the row itself each in a
-- local, setting each cell to (3 * cell + the cell above) mod 1009, and adds
-- the row's first cell to the total. Prints the total. Arrays are indexed
-- from 0, as on the other side.
local n = tonumber(arg[1] or 10000)
local rows, cols = 80, 50
local grid = {}
for i = 0, rows - 1 do
  local row = {}
  for j = 0, cols - 1 do row[j] = (i * 3 + j) % 17 end
  grid[i] = row
end
local total = 0
for round = 0, n - 1 do
  for i = 1, rows - 1 do
    local prev = grid[i - 1]
    local cur = grid[i]
    for j = 0, cols - 1 do
      cur[j] = (cur[j] * 3 + prev[j]) % 1009
    end
    total = total + cur[0]
  end
end
print(string.format("%d", total))
