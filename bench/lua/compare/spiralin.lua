-- n points from (1, 0) turned each step by the rotation with t = (i + 1) / n,
-- c = (1 - t^2) / (1 + t^2), s = 2 t / (1 + t^2), and shrunk by
-- k = 1 - (i mod 9 + 1) 4e-4, both at once: with p = c k and q = s k,
-- (x, y) = (p x - q y, q x + p y), until x^2 + y^2 drops below 1e-6, at most
-- 1000000 steps each. Prints the steps of all.
local n = tonumber(arg[1] or 2000)
local size, total, limit = n + 0.0, 0, 1000000
for i = 0, n - 1 do
  local t = (i + 1) / size
  local k = 1.0 - (i % 9 + 1) * 4e-4
  local p = (1.0 - t * t) / (1.0 + t * t) * k
  local q = 2.0 * t / (1.0 + t * t) * k
  local x, y = 1.0, 0.0
  local s = 0
  while s < limit do
    if x * x + y * y < 1e-6 then break end
    local nx = p * x - q * y
    y = q * x + p * y
    x = nx
    s = s + 1
  end
  total = total + s
end
print(total)
