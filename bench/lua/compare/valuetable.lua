-- The sum over i below n of p_(i mod 4)(i), each p_k called through the
-- function value element i mod 4 of an array holds.
local function p0(x)
  local acc = 0
  for j = 0, 3 do acc = (acc * x + 0 + j) % 10007 end
  return acc
end
local function p1(x)
  local acc = 0
  for j = 0, 3 do acc = (acc * x + 1 + j) % 10007 end
  return acc
end
local function p2(x)
  local acc = 0
  for j = 0, 3 do acc = (acc * x + 2 + j) % 10007 end
  return acc
end
local function p3(x)
  local acc = 0
  for j = 0, 3 do acc = (acc * x + 3 + j) % 10007 end
  return acc
end

local n = tonumber(arg[1] or 2000000)
local tbl = {p0, p1, p2, p3}
local s = 0
for i = 0, n - 1 do
  s = s + tbl[i % 4 + 1](i)
end
print(s)
