-- 6 rounds, each filling a fresh table with the keys (i * 7919 + r) mod
-- 1000003 (distinct while n stays below that prime, and scattered over it)
-- for i = 0 .. n-1, each holding i, then summing the values looked up under
-- the same keys. Prints the sum over the rounds.
local n = tonumber(arg[1] or 200000)
local total = 0
for r = 0, 5 do
  local d = {}
  for i = 0, n - 1 do d[(i * 7919 + r) % 1000003] = i end
  for i = 0, n - 1 do total = total + d[(i * 7919 + r) % 1000003] end
end
print(string.format("%d", total))
