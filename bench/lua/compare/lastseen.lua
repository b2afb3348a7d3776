-- n visits, visit i by the user "user:<13 i mod 20011>", whose entry takes i
-- (the last visit seen); then every user's last visit read back, those seen
-- summed. Prints the sum times 100 plus the count.
local n = tonumber(arg[1] or 3000000)
local d = {}
for i = 0, n - 1 do
  d["user:" .. string.format("%d", (i * 13) % 20011)] = i
end
local total, count = 0, 0
for j = 0, 20010 do
  local last = d["user:" .. string.format("%d", j)]
  if last ~= nil then total = total + last; count = count + 1 end
end
print(string.format("%d", total * 100 + count))
