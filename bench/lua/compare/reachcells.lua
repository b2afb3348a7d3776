-- Five rounds of a walk over a w x w grid from its corner, each round with
-- its own walls (cell x, y is a wall where (7x + 13y + round) % 11 is 0, the
-- corner never), cells marked in a table of booleans and waiting in two
-- tables of integers. Prints the cells reached in all.
local w = tonumber(arg[1] or 1000)
local cells = w * w
local total = 0
for round = 0, 4 do
  local seen = {}
  for i = 0, cells - 1 do seen[i] = false end
  local qx, qy = {[0] = 0}, {[0] = 0}
  seen[0] = true
  local head, tail = 0, 1
  while head < tail do
    local x, y = qx[head], qy[head]
    head = head + 1
    for s = 1, 4 do
      local nx, ny = x, y
      if s == 1 then nx = x + 1 elseif s == 2 then nx = x - 1 elseif s == 3 then ny = y + 1 else ny = y - 1 end
      if nx >= 0 and nx < w and ny >= 0 and ny < w then
        local k = ny * w + nx
        if not seen[k] and (nx * 7 + ny * 13 + round) % 11 ~= 0 then
          seen[k] = true
          qx[tail] = nx
          qy[tail] = ny
          tail = tail + 1
        end
      end
    end
  end
  total = total + tail
end
print(string.format("%d", total))
