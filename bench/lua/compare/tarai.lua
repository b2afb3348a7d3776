-- The Takeuchi recursion of (n, 8, 0) in the form that returns y at its base
-- and nests all three calls. Prints the result.
local function tak3(x, y, z)
  if x <= y then return y end
  return tak3(tak3(x - 1, y, z), tak3(y - 1, z, x), tak3(z - 1, x, y))
end

local n = tonumber(arg[1] or 12)
print(string.format("%d", tak3(n, 8, 0)))
