-- The two Hofstadter sequences that call each other, female and male:
-- F(0) = 1, M(0) = 0, F(k) = k - M(F(k - 1)), M(k) = k - F(M(k - 1)), each
-- worked out again at every call. Prints the sum of F(i) + M(i) for i % 45,
-- i below n.
local m
local function f(k)
  if k == 0 then return 1 end
  return k - m(f(k - 1))
end
function m(k)
  if k == 0 then return 0 end
  return k - f(m(k - 1))
end

local n = tonumber(arg[1] or 3000)
local sum = 0
for i = 0, n - 1 do
  local k = i % 45
  sum = sum + f(k) + m(k)
end
print(string.format("%d", sum))
