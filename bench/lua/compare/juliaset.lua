-- The escape times of z -> z^2 + c, c = -0.8 + 0.156i, from every point of an
-- n by n grid over [-1.5, 1.5) x [-1, 1) (at most 200 steps, escaping past
-- |z| = 2), each kept in an array of floats as the steps plus |z|^2 / 1000
-- where it stopped. Prints the sum of the array. Arrays are indexed from 0,
-- as on the other side.
local n = tonumber(arg[1] or 600)
local cells = n * n
local sx, sy = 3.0 / n, 2.0 / n
local res = {}
for i = 0, cells - 1 do res[i] = 0.0 end
for y = 0, n - 1 do
  local fy = y * sy - 1.0
  for x = 0, n - 1 do
    local zr, zi = x * sx - 1.5, fy
    local it = 0
    while it < 200 do
      local zr2, zi2 = zr * zr, zi * zi
      if zr2 + zi2 > 4.0 then break end
      zi = 2.0 * zr * zi + 0.156
      zr = zr2 - zi2 - 0.8
      it = it + 1
    end
    res[y * n + x] = it + (zr * zr + zi * zi) * 0.001
  end
end
local sum = 0.0
for i = 0, cells - 1 do sum = sum + res[i] end
print(string.format("%.9f", sum))
