-- Running totals over 1000 Ints (k * 7 mod 101), n rounds, each element
-- added to the total (acc = acc + a[k]). Prints the rounds' last totals, each
-- times its round's number mod 5 plus one.
local n = tonumber(arg[1] or 60000)
local count = 1000
local a = {}
for k = 0, count - 1 do a[k] = k * 7 % 101 end
local total = 0
for round = 0, n - 1 do
  local acc = 0
  for k = 0, count - 1 do acc = acc + a[k] end
  total = total + acc * (round % 5 + 1)
end
print(string.format("%d", total))
