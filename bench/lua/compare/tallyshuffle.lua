-- 60013 counters under the keys 11k + 5 (k below 60013), all 0, inserted in
-- the order k = 7919 j mod 60013 (j from 0); then n steps, step i adding
-- i mod 5 to the counter of 11 (104729 i mod 60013) + 5. Prints each counter
-- times (k mod 7 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 60013
local d = {}
for j = 0, m - 1 do d[(j * 7919) % m * 11 + 5] = 0 end
for i = 0, n - 1 do
  local key = (i * 104729) % m * 11 + 5
  d[key] = d[key] + i % 5
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 11 + 5] * (k % 7 + 1) end
print(string.format("%d", total))
