-- The sum over 1 <= i <= n of gcd(7i + 3, 1000 + i mod 89) by Euclid's
-- recursion, each level keeping its callee's answer in a local and
-- returning that.
local function gcd(a, b)
  if b == 0 then return a end
  local r = gcd(b, a % b)
  return r
end

local n = tonumber(arg[1] or 3000000)
local sum = 0
for i = 1, n do
  sum = sum + gcd(i * 7 + 3, i % 89 + 1000)
end
print(string.format("%d", sum))
