-- 100 points (tables of position and velocity, point i at (i mod 10,
-- 7i mod 11)) joined by 200 springs, tables that hold their two end points and
-- a rest length: spring i joins point i mod 100 to point
-- (i + 1 + i mod 13) mod 100 with rest length 1 + (i mod 5) / 10. Each of n
-- steps pushes the ends of every spring apart or together, then damps, pulls
-- down and moves every point. Prints the sum over points of x * y. Arrays are
-- indexed from 0, as on the other side.
local sqrt = math.sqrt
local n = tonumber(arg[1] or 30000)
local points, springs = {}, {}
for i = 0, 99 do
  points[i] = {x = (i % 10) + 0.0, y = (i * 7 % 11) + 0.0, vx = 0.0, vy = 0.0}
end
for i = 0, 199 do
  springs[i] = {a = points[i % 100], b = points[(i + 1 + i % 13) % 100], rest = 1.0 + (i % 5) * 0.1}
end
for _ = 1, n do
  for i = 0, 199 do
    local s = springs[i]
    local p, q = s.a, s.b
    local dx = q.x - p.x
    local dy = q.y - p.y
    local d = sqrt(dx * dx + dy * dy)
    local f = (d - s.rest) / d * 0.05
    p.vx = p.vx + f * dx
    p.vy = p.vy + f * dy
    q.vx = q.vx - f * dx
    q.vy = q.vy - f * dy
  end
  for i = 0, 99 do
    local p = points[i]
    p.vx = p.vx * 0.98
    p.vy = p.vy * 0.98 - 0.001
    p.x = p.x + p.vx * 0.1
    p.y = p.y + p.vy * 0.1
  end
end
local sum = 0.0
for i = 0, 99 do
  local p = points[i]
  sum = sum + p.x * p.y
end
print(string.format("%.9f", sum))
