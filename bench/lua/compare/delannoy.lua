-- The Delannoy number D(n, n - 1) by its recursion, three calls a step,
-- D(m, 0) = D(0, k) = 1. Prints it.
local function paths(m, k)
  if m == 0 or k == 0 then return 1 end
  return paths(m - 1, k) + paths(m - 1, k - 1) + paths(m, k - 1)
end

local n = tonumber(arg[1] or 11)
print(string.format("%d", paths(n, n - 1)))
