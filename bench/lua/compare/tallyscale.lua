-- 4001 counters under the keys 5k (k below 4001), all 0; then n steps, step
-- i adding 3 i to the counter of 5 * (613 i mod 4001). Prints each counter
-- times (k mod 3 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 4001
local d = {}
for k = 0, m - 1 do d[k * 5] = 0 end
for i = 0, n - 1 do
  local key = (i * 613) % m * 5
  d[key] = d[key] + i * 3
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 5] * (k % 3 + 1) end
print(string.format("%d", total))
