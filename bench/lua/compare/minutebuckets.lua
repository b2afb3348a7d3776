-- 40009 counters, all 0, under the minutes' timestamps 60k (k below 40009);
-- then n events, event i at the second t = 7919 i mod (60 * 40009), adding
-- i mod 3 + 1 to the counter of its minute, t - t mod 60, read and written
-- back under the one key. Prints each counter times (k mod 5 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 40009
local seconds = m * 60
local d = {}
for k = 0, m - 1 do d[k * 60] = 0 end
for i = 0, n - 1 do
  local t = (i * 7919) % seconds
  local key = t - t % 60
  d[key] = d[key] + i % 3 + 1
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 60] * (k % 5 + 1) end
print(string.format("%d", total))
