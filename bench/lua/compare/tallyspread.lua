-- 40009 counters under the keys 1000003 k - 20000000 (k below 40009), all 0;
-- then n steps, step i adding (i mod 9) - 3 to the counter of
-- 1000003 (12553 i mod 40009) - 20000000. Prints each counter times
-- (k mod 5 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 40009
local d = {}
for k = 0, m - 1 do d[k * 1000003 - 20000000] = 0 end
for i = 0, n - 1 do
  local key = (i * 12553) % m * 1000003 - 20000000
  d[key] = d[key] + i % 9 - 3
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 1000003 - 20000000] * (k % 5 + 1) end
print(string.format("%d", total))
