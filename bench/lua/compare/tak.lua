-- n times the three-argument recursion tak(18, 12, 6), whose base case
-- returns an argument. Prints the sum.
local function tak(x, y, z)
  if y < x then
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
  end
  return z
end

local n = tonumber(arg[1] or 800)
local sum = 0
for _ = 1, n do sum = sum + tak(18, 12, 6) end
print(string.format("%d", sum))
