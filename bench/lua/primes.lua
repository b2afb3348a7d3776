-- The twin of vh_jit_bench's primes: a sieve over booleans, made once and
-- set again each round, counting the primes up to n in each of 20 rounds.
local function primes(n, rounds)
  local flags = {}
  for i = 0, n do flags[i] = true end
  local total = 0
  for _ = 1, rounds do
    for i = 2, n do flags[i] = true end
    local count = 0
    for i = 2, n do
      if flags[i] then
        count = count + 1
        local j = i * i
        while j <= n do flags[j] = false j = j + i end
      end
    end
    total = total + count
  end
  return total
end
assert(primes(1000000, 20) == 1569960)
