-- n oscillators x'' = -k x - c x' from x = 1 + i / n at rest, stepped by
-- semi-implicit Euler (dt 0.01) until x^2 + v^2 drops below 1e-6, at most
-- 100000 steps each. Prints the steps of all.
local n = tonumber(arg[1] or 2000)
local size, total, limit = n + 0.0, 0, 100000
for i = 0, n - 1 do
  local x, v = i / size + 1.0, 0.0
  local s = 0
  while s < limit do
    if x * x + v * v < 1e-6 then break end
    v = v - (4.0 * x + 0.3 * v) * 0.01
    x = x + v * 0.01
    s = s + 1
  end
  total = total + s
end
print(total)
