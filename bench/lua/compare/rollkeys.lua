-- 4099 entries under the keys 13k (k below 4099), all 0; then n steps, step i
-- setting the entry of a = 13 (7 i mod 4099) to (its value times 31 plus i)
-- mod 1000003. Prints each entry times (k mod 5 + 1), summed.
local n = tonumber(arg[1] or 5000000)
local m = 4099
local d = {}
for k = 0, m - 1 do d[k * 13] = 0 end
for i = 0, n - 1 do
  local a = (i * 7) % m * 13
  d[a] = (d[a] * 31 + i) % 1000003
end
local total = 0
for k = 0, m - 1 do total = total + d[k * 13] * (k % 5 + 1) end
print(string.format("%d", total))
