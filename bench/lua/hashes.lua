-- The twin of vh_jit_bench's hashes: a running hash h = (h * 31 + x) mod
-- 1000003 of 0 to n - 1, by a small function, rounds times over.
local function step(h, x) return (h * 31 + x) % 1000003 end
local function hashes(n, rounds)
  local h = 0
  for _ = 0, rounds - 1 do
    for i = 0, n - 1 do h = step(h, i) end
  end
  return h
end
assert(hashes(1000, 50000) == 572374)
