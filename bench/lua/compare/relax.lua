-- n Jacobi sweeps over a 64 by 64 grid of floats (two flat arrays, swapped
-- each sweep), the top edge held at 1 and the other edges at 0, each inner
-- cell the mean of its four neighbours. Prints the sum of the cells. Arrays
-- are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 4000)
local side = 64
local cells, inner = side * side, side - 1
local a, b = {}, {}
for i = 0, cells - 1 do a[i] = 0.0 end
for i = 0, cells - 1 do b[i] = 0.0 end
for x = 0, inner - 1 do
  a[x] = 1.0
  b[x] = 1.0
end
for _ = 1, n do
  for y = 1, inner - 1 do
    for x = 1, inner - 1 do
      local i = y * side + x
      b[i] = 0.25 * (a[i - 1] + a[i + 1] + a[i - side] + a[i + side])
    end
  end
  a, b = b, a
end
local sum = 0.0
for i = 0, cells - 1 do sum = sum + a[i] end
print(string.format("%.9f", sum))
