-- n steps; step i takes the key 40503 i mod 65521 and, where the table holds
-- it, removes it and adds the value removed to the total, else stores i mod
-- 1000 under it. Prints the total times 8 plus the count left.
local n = tonumber(arg[1] or 2000000)
local d = {}
local total = 0
for i = 0, n - 1 do
  local key = (i * 40503) % 65521
  if d[key] ~= nil then
    local removed = d[key]
    d[key] = nil
    total = total + removed
  else
    d[key] = i % 1000
  end
end
local count = 0
for _ in pairs(d) do count = count + 1 end
print(string.format("%d", total * 8 + count))
