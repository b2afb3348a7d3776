-- 1000 particles, records in a table (indexed from 0), stepped n times:
-- gravity, motion, a bounce off the floor that loses a tenth of the speed.
-- Prints the sum of the positions.
local n = tonumber(arg[1] or 20000)
local count = 1000
local ps = {}
for i = 0, count - 1 do
  ps[i] = {x = i * 0.5, y = (i % 13) + 0.0, vx = (i % 7) * 0.25, vy = (i % 5) * 0.5}
end
for _ = 1, n do
  for i = 0, count - 1 do
    local p = ps[i]
    p.vy = p.vy - 9.81 * 0.01
    p.x = p.x + 0.01 * p.vx
    p.y = p.y + 0.01 * p.vy
    if p.y < 0.0 then
      p.y = 0.0 - p.y
      p.vy = (0.0 - p.vy) * 0.9
    end
  end
end
local sum = 0.0
for i = 0, count - 1 do
  local p = ps[i]
  sum = sum + p.x + p.y
end
print(string.format("%.9f", sum))
