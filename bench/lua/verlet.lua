-- The twin of vh_jit_bench's verlet: an undamped oscillator stepped by
-- position Verlet (x' = 2x - x_before - w2 x); the steps that end above 0.
local function verlet(steps)
  local x, before, above = 1.0, 1.0, 0
  for _ = 0, steps - 1 do
    local after = 2.0 * x - before - 0.0001 * x
    before = x
    x = after
    if x > 0.0 then above = above + 1 end
  end
  return above
end
assert(verlet(100000000) == 49999966)
