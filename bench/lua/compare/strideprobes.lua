-- 40009 entries under the keys 7k (k below 40009), each holding k mod 100;
-- then n probes, probe i asking for the key 12553 i mod 280063 (one in
-- seven is present): a present key adds its value to the total, an absent
-- one adds 1. Prints the total.
local n = tonumber(arg[1] or 2000000)
local m = 40009
local d = {}
for k = 0, m - 1 do d[k * 7] = k % 100 end
local total = 0
for i = 0, n - 1 do
  local key = (i * 12553) % 280063
  local v = d[key]
  if v ~= nil then total = total + v else total = total + 1 end
end
print(string.format("%d", total))
