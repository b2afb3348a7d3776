-- n evaluations of a polynomial of degree 31 (coefficients in a table
-- indexed from 0) by Horner's rule at points spread over [-1, 1). Prints
-- their sum.
local n = tonumber(arg[1] or 3000000)
local degree = 32
local c = {}
for k = 0, degree - 1 do c[k] = (k % 5) * 0.125 end
local sum = 0.0
for i = 0, n - 1 do
  local x = (i % 200) * 0.01 - 1.0
  local acc = 0.0
  for k = 0, degree - 1 do acc = acc * x + c[k] end
  sum = sum + acc
end
print(string.format("%.9f", sum))
