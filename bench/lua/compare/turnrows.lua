-- x[i] = 1 / (i + 1) and y[i] = 0 over 256 entries, then n rounds of
-- y[i] = y[i] + a * x[i] for every i and x[i] = x[i] - a * y[i] for every i,
-- a = 0.01. Prints the sum of every x[i] + y[i]. Arrays are indexed from 0,
-- as on the other side.
local n = tonumber(arg[1] or 60000)
local xs, ys = {}, {}
for i = 0, 255 do
  xs[i] = 1.0 / (i + 1)
  ys[i] = 0.0
end
local a = 0.01
for r = 0, n - 1 do
  for i = 0, 255 do ys[i] = ys[i] + a * xs[i] end
  for i = 0, 255 do xs[i] = xs[i] - a * ys[i] end
end
local sum = 0.0
for i = 0, 255 do sum = sum + xs[i] + ys[i] end
print(string.format("%.9f", sum))
