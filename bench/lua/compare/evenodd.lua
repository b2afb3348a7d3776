-- How many of i % 2000, for i below n, are even, each asked of a pair of
-- functions that call each other down to zero.
local isOdd
local function isEven(n)
  if n == 0 then return true end
  return isOdd(n - 1)
end
function isOdd(n)
  if n == 0 then return false end
  return isEven(n - 1)
end

local n = tonumber(arg[1] or 10000)
local count = 0
for i = 0, n - 1 do
  if isEven(i % 2000) then count = count + 1 end
end
print(string.format("%d", count))
