-- n breadth-first searches from the corner of a 100 by 100 grid whose cell
-- x, y is a wall where (7x + 13y) mod 11 is 0 (the corner open); distances
-- in an array (-1 unseen, set again each search), the queue two arrays of x
-- and y. Prints the sum of the distances reached. Arrays are indexed from 0,
-- as on the other side.
local n = tonumber(arg[1] or 300)
local side = 100
local cells = side * side
local wall, dist, qx, qy = {}, {}, {}, {}
for i = 0, cells - 1 do wall[i] = false end
for y = 0, side - 1 do
  for x = 0, side - 1 do wall[y * side + x] = (x * 7 + y * 13) % 11 == 0 end
end
wall[0] = false
for i = 0, cells - 1 do dist[i] = -1 end
for i = 0, cells - 1 do qx[i] = 0 end
for i = 0, cells - 1 do qy[i] = 0 end
local total = 0
for _ = 1, n do
  for i = 0, cells - 1 do dist[i] = -1 end
  dist[0] = 0
  qx[0] = 0
  qy[0] = 0
  local head, tail = 0, 1
  while head < tail do
    local x, y = qx[head], qy[head]
    head = head + 1
    local d = dist[y * side + x]
    do
      local nx, ny = x + 1, y
      if nx >= 0 and nx < side and ny >= 0 and ny < side then
        local i = ny * side + nx
        if not wall[i] and dist[i] < 0 then
          dist[i] = d + 1
          total = total + d + 1
          qx[tail] = nx
          qy[tail] = ny
          tail = tail + 1
        end
      end
    end
    do
      local nx, ny = x - 1, y
      if nx >= 0 and nx < side and ny >= 0 and ny < side then
        local i = ny * side + nx
        if not wall[i] and dist[i] < 0 then
          dist[i] = d + 1
          total = total + d + 1
          qx[tail] = nx
          qy[tail] = ny
          tail = tail + 1
        end
      end
    end
    do
      local nx, ny = x, y + 1
      if nx >= 0 and nx < side and ny >= 0 and ny < side then
        local i = ny * side + nx
        if not wall[i] and dist[i] < 0 then
          dist[i] = d + 1
          total = total + d + 1
          qx[tail] = nx
          qy[tail] = ny
          tail = tail + 1
        end
      end
    end
    do
      local nx, ny = x, y - 1
      if nx >= 0 and nx < side and ny >= 0 and ny < side then
        local i = ny * side + nx
        if not wall[i] and dist[i] < 0 then
          dist[i] = d + 1
          total = total + d + 1
          qx[tail] = nx
          qy[tail] = ny
          tail = tail + 1
        end
      end
    end
  end
end
print(string.format("%d", total))
