-- 60013 records under the ids 10k (k below 60013), record k holding k mod
-- 1000; then n lookups, lookup i of the id 7919 i mod 600130, of which one
-- in ten is held, adding the record's value where it is and 1 where it is
-- not. Prints the total.
local n = tonumber(arg[1] or 2000000)
local m = 60013
local d = {}
for k = 0, m - 1 do d[k * 10] = k % 1000 end
local total = 0
for i = 0, n - 1 do
  local found = d[(i * 7919) % 600130]
  if found ~= nil then
    total = total + found
  else
    total = total + 1
  end
end
print(string.format("%d", total))
