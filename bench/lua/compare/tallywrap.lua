-- 30011 counters under the keys 7k + 1 (k below 30011), all 0; then n steps,
-- step i setting the counter of 7 * (4099 i mod 30011) + 1 to its value plus
-- one, mod 1000. Prints each counter times (k mod 5 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 30011
local d = {}
for k = 0, m - 1 do d[k * 7 + 1] = 0 end
for i = 0, n - 1 do
  local key = (i * 4099) % m * 7 + 1
  d[key] = (d[key] + 1) % 1000
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 7 + 1] * (k % 5 + 1) end
print(string.format("%d", total))
