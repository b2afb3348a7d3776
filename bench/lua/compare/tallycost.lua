-- 30011 counters under the keys 2k (k below 30011), all 0, and the costs
-- [3, 1, 4, 1, 5, 9, 2]; then n steps, step i adding cost[key mod 7] to the
-- counter of key 2 (4099 i mod 30011). Prints each counter times
-- (k mod 3 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 30011
local d = {}
local cost = {[0] = 3, 1, 4, 1, 5, 9, 2}
for k = 0, m - 1 do d[k * 2] = 0 end
for i = 0, n - 1 do
  local key = (i * 4099) % m * 2
  d[key] = d[key] + cost[key % 7]
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 2] * (k % 3 + 1) end
print(string.format("%d", total))
