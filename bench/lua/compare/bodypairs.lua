-- 40 bodies (tables of position, velocity and mass, body i at
-- (i mod 7, 3i mod 5 + i / 8) with mass 1 + (i mod 3) / 2). Each of n steps
-- pulls every pair i < j together by mass / (d^2 + 0.01)^(3/2) / 1000, then
-- moves every body by a hundredth of its velocity. Prints the sum over
-- bodies of x * y + vx. Arrays are indexed from 0, as on the other side.
local sqrt = math.sqrt
local n = tonumber(arg[1] or 3000)
local count = 40
local bodies = {}
for i = 0, count - 1 do
  bodies[i] = {x = (i % 7) + 0.0, y = (i * 3 % 5) + i / 8.0, vx = 0.0, vy = 0.0, m = 1.0 + (i % 3) * 0.5}
end
for _ = 1, n do
  for i = 0, count - 1 do
    local a = bodies[i]
    for j = i + 1, count - 1 do
      local b = bodies[j]
      local dx = b.x - a.x
      local dy = b.y - a.y
      local d2 = dx * dx + dy * dy + 0.01
      local inv = 1.0 / (d2 * sqrt(d2)) * 0.001
      a.vx = a.vx + dx * b.m * inv
      a.vy = a.vy + dy * b.m * inv
      b.vx = b.vx - dx * a.m * inv
      b.vy = b.vy - dy * a.m * inv
    end
  end
  for i = 0, count - 1 do
    local p = bodies[i]
    p.x = p.x + p.vx * 0.01
    p.y = p.y + p.vy * 0.01
  end
end
local sum = 0.0
for i = 0, count - 1 do
  local p = bodies[i]
  sum = sum + p.x * p.y + p.vx
end
print(string.format("%.9f", sum))
