-- A router written in Lua: requests name a route by text, each handed to the
-- route's table, found in a table keyed by the name, whose field `handle` is
-- a function called with the tallies (north, east, south, west) and the
-- position. Prints the answers summed plus the four tallies. Arrays are
-- indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local names = {[0] = "north", "east", "south", "west", "east", "north"}
local routes = {}
local order = {"north", "east", "south", "west"}
for k = 0, 3 do
  routes[order[k + 1]] = {handle = function(tallies, i)
    tallies[k] = tallies[k] + i % 10
    return tallies[k] % 100
  end}
end
local tallies = {}
for k = 0, 3 do tallies[k] = 0 end
local function serve()
  local sum = 0
  for i = 0, n - 1 do
    local name = names[i % 6]
    sum = sum + routes[name].handle(tallies, i)
  end
  for k = 0, 3 do sum = sum + tallies[k] end
  return sum
end
print(string.format("%d", serve()))
