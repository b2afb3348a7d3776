-- The twin of vh_jit_bench's descent: x follows a target t that moves by
-- 1e-6 a step, by a step of gradient descent on (x - t)^2 at rate 0.1
-- each time; x times a million at the end, truncated.
local function descent(steps)
  local x, t = 0.0, 0.0
  for _ = 0, steps - 1 do
    t = t + 0.000001
    x = x - 0.1 * (2.0 * (x - t))
  end
  return math.floor(x * 1000000.0)
end
assert(descent(50000000) == 49999995)
