-- n steps; step i takes the id 7919 i mod 40009 - 20000 and removes it from
-- the table, the removal telling whether it was there: twice the value
-- removed is added to the total where it was, else i mod 500 is stored under
-- it. Prints the total times 8 plus the count left.
local n = tonumber(arg[1] or 3000000)
local d = {}
local total = 0
for i = 0, n - 1 do
  local key = (i * 7919) % 40009 - 20000
  local removed = d[key]
  if removed ~= nil then
    d[key] = nil
    total = total + removed * 2
  else
    d[key] = i % 500
  end
end
local count = 0
for _ in pairs(d) do count = count + 1 end
print(string.format("%d", total * 8 + count))
