-- 50021 counters under the keys 3k (k below 50021), all 0; then n steps,
-- step i adding i mod 5 to the counter of 3 * (7919 i mod 50021), read and
-- written back under the one key. Prints each counter times (k mod 7 + 1),
-- summed.
local n = tonumber(arg[1] or 2000000)
local m = 50021
local d = {}
for k = 0, m - 1 do d[k * 3] = 0 end
for i = 0, n - 1 do
  local key = (i * 7919) % m * 3
  d[key] = d[key] + i % 5
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 3] * (k % 7 + 1) end
print(string.format("%d", total))
