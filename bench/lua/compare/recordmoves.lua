-- 1000 particles {x, y, vx, vy} (positions inside [0, 100]) in an array;
-- each of n rounds hands every particle to move(p, 0.1), which steps it by
-- its velocity and turns it back at the walls, then adds energy(ps, 1000),
-- the sum of vx^2 + vy^2 over the particles, to a total. Prints the total
-- plus every particle's x + y. Arrays are indexed from 0, as on the other
-- side.
local function move(p, dt)
  local x = p.x + p.vx * dt
  if x < 0.0 or x > 100.0 then p.vx = 0.0 - p.vx else p.x = x end
  local y = p.y + p.vy * dt
  if y < 0.0 or y > 100.0 then p.vy = 0.0 - p.vy else p.y = y end
  return 0
end

local function energy(ps, count)
  local e = 0.0
  for i = 0, count - 1 do
    local p = ps[i]
    e = e + p.vx * p.vx + p.vy * p.vy
  end
  return e
end

local n = tonumber(arg[1] or 10000)
local count = 1000
local ps = {}
for i = 0, count - 1 do
  ps[i] = {x = (i % 100) + 0.0, y = (i * 7 % 100) + 0.0, vx = ((i % 13) - 6) * 0.5, vy = ((i % 11) - 5) * 0.25}
end
local total = 0.0
for _ = 1, n do
  for i = 0, count - 1 do move(ps[i], 0.1) end
  total = total + energy(ps, count)
end
for i = 0, count - 1 do
  local p = ps[i]
  total = total + p.x + p.y
end
print(string.format("%.9f", total))
