-- 30011 counters under the keys 17k (k below 30011), all 1; then n steps,
-- step i setting the counter of a = 17 (7919 i mod 30011) to (its value +
-- the counter of b = 17 (104729 i mod 30011)) mod 1000003. Prints each
-- counter times (k mod 3 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 30011
local d = {}
for k = 0, m - 1 do d[k * 17] = 1 end
for i = 0, n - 1 do
  local a = (i * 7919) % m * 17
  d[a] = (d[a] + d[(i * 104729) % m * 17]) % 1000003
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 17] * (k % 3 + 1) end
print(string.format("%d", total))
