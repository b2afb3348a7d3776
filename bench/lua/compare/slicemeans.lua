-- n sums of a slice of 256 Float readings (reading k = ((37k) mod 101) / 4)
-- by a function given the readings and the slice's ends, the slice starting
-- at (13q) mod 200 and 8 + q mod 49 long for query q; the sum of the sums.
-- Arrays are indexed from 0, as on the other side.
local function sliceSum(readings, lo, hi)
  local sum = 0.0
  for k = lo, hi - 1 do sum = sum + readings[k] end
  return sum
end

local n = tonumber(arg[1] or 2000000)
local readings = {}
for k = 0, 255 do readings[k] = ((k * 37) % 101) * 0.25 end
local total = 0.0
for q = 0, n - 1 do
  local lo = (q * 13) % 200
  total = total + sliceSum(readings, lo, lo + 8 + q % 49)
end
print(string.format("%.9f", total))
