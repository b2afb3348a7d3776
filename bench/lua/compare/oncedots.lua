-- n dot products of a row of 32 Floats, taken in turn from the 16 rows of a
-- matrix kept row after row in one table ((32r + j) mod 7), with a vector
-- (0.25 j), by a helper given the matrix, where the row starts and the
-- vector; prints their sum. Arrays are indexed from 0, as on the other side.
local width = 32

local function dot(cells, from, v)
  local sum = 0.0
  for j = 0, width - 1 do sum = sum + cells[from + j] * v[j] end
  return sum
end

local n = tonumber(arg[1] or 2000000)
local vector = {}
for j = 0, width - 1 do vector[j] = j * 0.25 end
local cells = {}
for k = 0, 511 do cells[k] = (k % 7) * 1.0 end
local total = 0.0
for i = 0, n - 1 do total = total + dot(cells, (i % 16) * 32, vector) end
print(string.format("%0.9f", total))
