-- 20011 counters under the keys 3k (k below 20011), all 0, and the weights
-- [2, 7, 1, 8, 2, 8, 1, 8, 2]; then n steps, step i adding 3 weight[i mod 9]
-- to the counter of key 3 (7919 i mod 20011). Prints each counter times
-- (k mod 4 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 20011
local d = {}
local weights = {[0] = 2, 7, 1, 8, 2, 8, 1, 8, 2}
for k = 0, m - 1 do d[k * 3] = 0 end
for i = 0, n - 1 do
  local key = (i * 7919) % m * 3
  d[key] = d[key] + weights[i % 9] * 3
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 3] * (k % 4 + 1) end
print(string.format("%d", total))
