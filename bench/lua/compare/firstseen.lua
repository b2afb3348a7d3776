-- n steps; step i takes the key 7919 i mod 100003 and, where the table holds
-- it, adds its value to the total, else stores i mod 1000 under it (the keys
-- repeat every 100003 steps). Prints the total.
local n = tonumber(arg[1] or 2000000)
local d = {}
local total = 0
for i = 0, n - 1 do
  local key = (i * 7919) % 100003
  if d[key] ~= nil then
    total = total + d[key]
  else
    d[key] = i % 1000
  end
end
print(string.format("%d", total))
