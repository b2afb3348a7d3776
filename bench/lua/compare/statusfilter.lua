-- Records written as Lua tables (status, priority, size) in an array,
-- filtered by their fields: the open ones counted, the sizes of the open
-- ones whose priority is not 0 summed, the ones not closed counted. Prints
-- open + 3 size + 7 live. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 20000000)
local records = {}
for k = 0, 63 do
  local status = "closed"
  if k % 5 < 2 then status = "open" elseif k % 5 == 2 then status = "held" end
  records[k] = {status = status, priority = (3 * k) % 4, size = (13 * k) % 17 + 1}
end
local function scan()
  local open, size, live = 0, 0, 0
  for i = 0, n - 1 do
    local rec = records[i % 64]
    if rec.status == "open" then
      open = open + 1
      if rec.priority ~= 0 then size = size + rec.size end
    end
    if rec.status ~= "closed" then live = live + 1 end
  end
  return open + size * 3 + live * 7
end
print(string.format("%d", scan()))
