-- The binomial coefficient C(2n, n) by Pascal's rule, both branches
-- recursing down to the edges of the triangle.
local function choose(n, k)
  if k == 0 then return 1 end
  if k == n then return 1 end
  return choose(n - 1, k - 1) + choose(n - 1, k)
end

local n = tonumber(arg[1] or 13)
print(string.format("%d", choose(2 * n, n)))
