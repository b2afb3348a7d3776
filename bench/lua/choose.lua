-- The twin of vh_jit_bench's choose: binomial coefficients by Pascal's rule.
local function choose(n, k)
  if k == 0 then return 1 end
  if k == n then return 1 end
  return choose(n - 1, k - 1) + choose(n - 1, k)
end
assert(choose(30, 15) == 155117520)
