-- The twin of vh_jit_bench's escape: z = z * z + c over a 1000 by 1000 grid
-- of [-2, 1) x [-1.5, 1.5), at most 200 rounds a point.
local function escape(n, limit)
  local size, total = n + 0.0, 0
  for y = 0, n - 1 do
    local ci = y * 3.0 / size - 1.5
    for x = 0, n - 1 do
      local cr = x * 3.0 / size - 2.0
      local zr, zi, k = 0.0, 0.0, 0
      while k < limit do
        local zr2, zi2 = zr * zr, zi * zi
        if zr2 + zi2 > 4.0 then break end
        zi = 2.0 * zr * zi + ci
        zr = zr2 - zi2 + cr
        k = k + 1
      end
      total = total + k
    end
  end
  return total
end
assert(escape(1000, 200) == 38061767)
