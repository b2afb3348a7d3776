-- An event loop that eases a value from 1.5 to 4.0 at n points
-- t = (i mod 1000) / 1000 by smoothstep and sums the results, after asking a
-- handler, called through a function value, for the sum's start.
local function ease(a, b, t)
  return a + (b - a) * (t * t * (3.0 - 2.0 * t))
end

local function half(x)
  return x * 0.5
end

local n = tonumber(arg[1] or 10000000)
local handler = half
local acc = handler(1.0)
for i = 0, n - 1 do
  local t = (i % 1000) * 0.001
  acc = acc + ease(1.5, 4.0, t)
end
print(string.format("%0.9f", acc))
