-- n steps; step i names "sensor-<7 i mod 997>" and adds i mod 5 to its
-- counter where it has one, else starts it at 1. Prints each counter times
-- (k mod 3 + 1), summed over the names k < 997.
local n = tonumber(arg[1] or 3000000)
local d = {}
for i = 0, n - 1 do
  local key = "sensor-" .. string.format("%d", (i * 7) % 997)
  if d[key] ~= nil then
    d[key] = d[key] + i % 5
  else
    d[key] = 1
  end
end
local total = 0
for k = 0, 996 do total = total + d["sensor-" .. string.format("%d", k)] * (k % 3 + 1) end
print(string.format("%d", total))
