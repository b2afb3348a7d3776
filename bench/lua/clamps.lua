-- The twin of vh_jit_bench's clamps: an array of n Ints from -1000 to 1000,
-- each round every element clamped to [-500, 500] by a small function with
-- three returns; the clamped elements of all rounds, added up.
local function clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end
local function clamps(n, rounds)
  local a = {}
  for i = 0, n - 1 do a[i] = (i * 7919) % 2001 - 1000 end
  local total = 0
  for _ = 0, rounds - 1 do
    for i = 0, n - 1 do total = total + clamp(a[i], -500, 500) end
  end
  return total
end
assert(clamps(1000, 50000) == 178300000)
