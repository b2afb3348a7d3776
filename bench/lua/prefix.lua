-- The twin of vh_jit_bench's prefix: an array of n integers, each round
-- turned into its running sums modulo 1000003; the last element after every
-- round, added up.
local function prefix(n, rounds)
  local a = {}
  for i = 0, n - 1 do a[i] = i end
  local total = 0
  for _ = 0, rounds - 1 do
    for i = 1, n - 1 do a[i] = (a[i] + a[i - 1]) % 1000003 end
    total = total + a[n - 1]
  end
  return total
end
assert(prefix(1000, 40000) == 20066175409)
