-- The twin of vh_jit_bench's springs: a damped spring stepped by
-- semi-implicit Euler; the times it crosses its rest position.
local function springs(steps)
  local x, v, crossings = 1.0, 0.0, 0
  for _ = 0, steps - 1 do
    local a = 0.0 - 40.0 * x - 0.002 * v
    v = v + a * 0.001
    local before = x
    x = x + v * 0.001
    if x * before < 0.0 then crossings = crossings + 1 end
  end
  return crossings
end
assert(springs(100000000) == 201317)
