-- The twin of vh_jit_bench's horner: a polynomial of degree 5 by Horner's
-- rule at n points of [-2.5, 2.5); the points where it is above 0.
local function horner(n)
  local size, count = n + 0.0, 0
  for i = 0, n - 1 do
    local x = i * 5.0 / size - 2.5
    local p = x * 1.0 + 0.5
    p = p * x + -5.0
    p = p * x + -2.0
    p = p * x + 4.0
    p = p * x + 1.0
    if p > 0.0 then count = count + 1 end
  end
  return count
end
assert(horner(40000000) == 21227261)
