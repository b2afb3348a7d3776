-- A series of 1000 values, value i being (37i + 11) mod 101 + 5 (i mod 7),
-- as one record of a value array and its count; each of n rounds finds the
-- deepest fall below the running peak, reading each value through the
-- record into a local, and then raises value (13 round mod count) by 3.
-- Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 20000)
local size = 1000
local values = {}
for i = 0, size - 1 do values[i] = (i * 37 + 11) % 101 + (i % 7) * 5 end
local series = { values = values, count = size }
local total = 0
for round = 0, n - 1 do
  local peak = series.values[0]
  local worst = 0
  local i = 1
  while i < series.count do
    local v = series.values[i]
    if v > peak then
      peak = v
    else
      local d = peak - v
      if d > worst then worst = d end
    end
    i = i + 1
  end
  total = total + worst
  local k = round * 13 % size
  values[k] = values[k] + 3
end
print(string.format("%d", total))
