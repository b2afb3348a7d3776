-- The sum over i < n of (37i mod 1000) clamped to 100 .. 900 by a call that
-- returns the low bound, the high bound or the value.
local function clamp(x, lo, hi)
  if x < lo then return lo end
  if hi < x then return hi end
  return x
end

local n = tonumber(arg[1] or 20000000)
local sum = 0
for i = 0, n - 1 do
  sum = sum + clamp(i * 37 % 1000, 100, 900)
end
print(string.format("%d", sum))
