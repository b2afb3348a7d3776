-- The decimal digits of i * 7 + 123456789 for every i below n, taken by
-- mod 10 and divide by 10 until nothing is left. Prints their sum.
local n = tonumber(arg[1] or 3000000)
local total = 0
for i = 0, n - 1 do
  local v = i * 7 + 123456789
  while v > 0 do
    total = total + v % 10
    v = v // 10
  end
end
print(string.format("%d", total))
