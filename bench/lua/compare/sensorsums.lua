-- n readings of 64 sensors with spaced Int ids (k * 37 + 5), the sensor
-- (i * 7919 mod 64) reading (i mod 100) / 2, each added into its Float sum
-- (the reading in a local). Prints the sums, each times its number plus
-- one, summed and rounded down.
local n = tonumber(arg[1] or 20000000)
local sums = {}
for k = 0, 63 do sums[k * 37 + 5] = 0.0 end
for i = 0, n - 1 do
  local id = (i * 7919 % 64) * 37 + 5
  local v = (i % 100) * 0.5
  sums[id] = sums[id] + v
end
local total = 0.0
for k = 0, 63 do total = total + sums[k * 37 + 5] * (k + 1) end
print(string.format("%d", math.floor(total)))
