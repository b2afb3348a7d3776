-- A running sum fed through a three-argument helper n times; the helper
-- keeps its intermediate in a local and returns a value made from it.
local function blend(a, b, c)
  local t = a * 3 + b
  return t % 1009 + c
end

local n = tonumber(arg[1] or 20000000)
local sum = 0
for i = 0, n - 1 do
  sum = blend(i, sum % 1000, 7) + sum
end
print(string.format("%d", sum))
