-- z = z^3 + c from 0 for every c of an n by n grid over [-1.5, 1.5) x
-- [-1.5, 1.5), at most 100 rounds or until |z| passes 2. Prints the rounds
-- of all points.
local n = tonumber(arg[1] or 300)
local size, total, limit = n + 0.0, 0, 100
for y = 0, n - 1 do
  local ci = y * 3.0 / size - 1.5
  for x = 0, n - 1 do
    local cr = x * 3.0 / size - 1.5
    local zr, zi, k = 0.0, 0.0, 0
    while k < limit do
      local zr2, zi2 = zr * zr, zi * zi
      if zr2 + zi2 > 4.0 then break end
      local nzr = zr * (zr2 - 3.0 * zi2) + cr
      zi = zi * (3.0 * zr2 - zi2) + ci
      zr = nzr
      k = k + 1
    end
    total = total + k
  end
end
print(total)
