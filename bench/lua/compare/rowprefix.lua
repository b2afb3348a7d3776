-- A grid of 100 rows of 60 Ints, cell (i, j) (7i + 3j) mod 13; each of n
-- rounds takes each row into a local and replaces its cells by running sums
-- mod 1000 started at round mod 5, adding the row's last cell to the total.
-- Prints the total. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000)
local rows, cols = 100, 60
local grid = {}
for i = 0, rows - 1 do
  local row = {}
  for j = 0, cols - 1 do row[j] = (i * 7 + j * 3) % 13 end
  grid[i] = row
end
local total = 0
for round = 0, n - 1 do
  for i = 0, rows - 1 do
    local row = grid[i]
    local acc = round % 5
    for j = 0, cols - 1 do
      acc = (acc + row[j]) % 1000
      row[j] = acc
    end
    total = total + row[59]
  end
end
print(string.format("%d", total))
