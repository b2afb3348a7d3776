-- n rows (status, amount) as a parser makes them: status "status-<k>" for
-- k = i * 7919 mod 12, each a text of its own, amount i mod 100. Sums the
-- amounts of the rows whose status equals "status-5" (made the same way)
-- and counts the rows whose status differs from the row before's. Prints
-- sum * 1000000 + changes.
local n = tonumber(arg[1] or 1000000)
local rows = {}
for i = 0, n - 1 do rows[i] = {status = "status-" .. tostring(i * 7919 % 12), amount = i % 100} end
local probe = "status-" .. tostring(5)
local sum, changes = 0, 0
for i = 0, n - 1 do
  local row = rows[i]
  if row.status == probe then sum = sum + row.amount end
  if i > 0 and row.status ~= rows[i - 1].status then changes = changes + 1 end
end
print(string.format("%d", sum * 1000000 + changes))
