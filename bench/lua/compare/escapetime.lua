-- Escape-time iteration (z = z * z + c, at most 50 steps, escaping past
-- |z| = 2) over an n by n grid of c in [-1.5, 0.5) x [-1, 1). Prints the
-- steps taken over all points.
local n = tonumber(arg[1] or 1000)
local count = 0
for y = 0, n - 1 do
  local ci = 2.0 * y / n - 1.0
  for x = 0, n - 1 do
    local cr = 2.0 * x / n - 1.5
    local zr, zi, it = 0.0, 0.0, 0
    while it < 50 and zr * zr + zi * zi <= 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      it = it + 1
    end
    count = count + it
  end
end
print(string.format("%d", count))
