-- n steps; step i stores i under the key 3i and, from step 4096 on, adds the
-- value under 3 (i - 4096) to the total and removes that key, so that the
-- table holds the last 4096 keys. Prints the total times 8 plus the count
-- left.
local n = tonumber(arg[1] or 2000000)
local d = {}
local total = 0
for i = 0, n - 1 do
  d[i * 3] = i
  local old = (i - 4096) * 3
  if old >= 0 then
    total = total + d[old]
    d[old] = nil
  end
end
local count = 0
for _ in pairs(d) do count = count + 1 end
print(string.format("%d", total * 8 + count))
