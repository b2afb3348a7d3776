-- The twin of vh_jit_bench's mixes: two blends a + (b - a) * t by a small
-- function at n points t of [0, 1); the points where their sum is above 0.
local function mix(a, b, t) return a + (b - a) * t end
local function mixes(n)
  local size, count = n + 0.0, 0
  for i = 0, n - 1 do
    local t = i / size
    if mix(-3.0, 5.0, t) + mix(1.0, -2.0, t * t) > 0.0 then count = count + 1 end
  end
  return count
end
assert(mixes(50000000) == 36037961)
