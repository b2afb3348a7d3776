-- n values x = i * 7919 mod 100003 counted into 4096 cells, records
-- (count, sum) in a table keyed by x mod 4096, a cell made when its first
-- value comes (a nil test on the read) and updated through the read after.
-- Prints the sum over cells of count * cell + sum.
local n = tonumber(arg[1] or 30000000)
local cells = {}
for i = 0, n - 1 do
  local x = (i * 7919) % 100003
  local c = x % 4096
  local r = cells[c]
  if r ~= nil then
    r.count = r.count + 1
    r.sum = r.sum + x
  else
    cells[c] = {count = 1, sum = x}
  end
end
local total = 0
for c = 0, 4095 do
  local r = cells[c]
  if r ~= nil then
    total = total + r.count * c + r.sum
  end
end
print(string.format("%d", total))
