-- n sums of a window of 8 Ints (a function looping over an array of 64 and
-- given where the window starts), the window moving one step each turn and
-- wrapping at 56; the weights (7k mod 13) are set up with a scale a handler,
-- called through a function value, gives. Arrays are indexed from 0, as on
-- the other side.
local function windowSum(values, start)
  local sum = 0
  for k = start, start + 7 do sum = sum + values[k] end
  return sum
end

local function scale(x)
  return x * 3
end

local n = tonumber(arg[1] or 5000000)
local handler = scale
local factor = handler(1)
local values = {}
for k = 0, 63 do values[k] = (k * 7) % 13 * factor end
local total = 0
for i = 0, n - 1 do total = total + windowSum(values, i % 56) end
print(string.format("%d", total))
