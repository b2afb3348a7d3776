-- 50 spheres (tables of centre and radius, sphere i at (i mod 10 - 4.5,
-- i mod 7 - 3, 5 + i mod 5) with radius 0.3 + (i mod 4) / 5) and n by n rays
-- from the origin, ray (r, c) along ((c - n/2) / n, (r - n/2) / n, 1). Each
-- ray meets every sphere: where the ray's line cuts it, the hit counts and
-- the nearer distance t (in lengths of the direction) is kept if it is the
-- least so far. Prints the hits plus the sum over rays that hit of their
-- least t. Arrays are indexed from 0, as on the other side.
local sqrt = math.sqrt
local n = tonumber(arg[1] or 300)
local count = 50
local half = n * 0.5
local spheres = {}
for i = 0, count - 1 do
  spheres[i] = {cx = (i % 10) - 4.5, cy = (i % 7) - 3.0, cz = 5.0 + (i % 5), r = 0.3 + (i % 4) * 0.2}
end
local total = 0.0
for row = 0, n - 1 do
  local dy = (row - half) / n
  for col = 0, n - 1 do
    local dx = (col - half) / n
    local a = dx * dx + dy * dy + 1.0
    local best = 1.0e30
    for k = 0, count - 1 do
      local s = spheres[k]
      local bh = dx * s.cx + dy * s.cy + s.cz
      local c = s.cx * s.cx + s.cy * s.cy + s.cz * s.cz - s.r * s.r
      local disc = bh * bh - a * c
      if disc > 0.0 then
        total = total + 1.0
        local t = (bh - sqrt(disc)) / a
        if t < best then best = t end
      end
    end
    if best < 1.0e30 then total = total + best end
  end
end
print(string.format("%.9f", total))
