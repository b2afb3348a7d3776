-- n projectiles from height 0 at speeds (1, 5 + i / n) under gravity 9.81
-- with drag 0.02 (dt 0.001), stepped until they are below the ground.
-- Prints the steps of all.
local n = tonumber(arg[1] or 2000)
local size, total, limit = n + 0.0, 0, 1000000
for i = 0, n - 1 do
  local x, y, vx, vy = 0.0, 0.0, 1.0, i / size + 5.0
  local s = 0
  while s < limit do
    if y < -1e-9 then break end
    vx = vx - 0.02 * vx * 0.001
    vy = vy - (9.81 + 0.02 * vy) * 0.001
    x = x + vx * 0.001
    y = y + vy * 0.001
    s = s + 1
  end
  total = total + s
end
print(total)
