-- n steps; step i stores i mod 1000 under the next id (0, 1, 2, ...) and, on
-- every odd step from 8192 on, removes the two oldest ids, adding the values
-- removed to the total. Prints the total times 8 plus the count left.
local n = tonumber(arg[1] or 2000000)
local d = {}
local head = 0
local total = 0
for i = 0, n - 1 do
  d[i] = i % 1000
  if i >= 8192 and i % 2 == 1 then
    for _ = 1, 2 do
      local removed = d[head]
      d[head] = nil
      total = total + removed
      head = head + 1
    end
  end
end
local count = 0
for _ in pairs(d) do count = count + 1 end
print(string.format("%d", total * 8 + count))
