-- A signal router written in Lua: signals carry a code from a table of
-- eight sparse codes and a payload, each handed to the route of its code, a
-- table found in a table keyed by the code whose field `handle` is a
-- function called with the stats (count, peak, mix, drift), the payload and
-- the signal's position. Prints the handlers' answers summed plus the four
-- stats. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local function count(stats, p, i)
  stats[0] = stats[0] + 1
  return p
end
local function peak(stats, p, i)
  if p > stats[1] then stats[1] = p end
  return stats[1]
end
local function mix(stats, p, i)
  stats[2] = (stats[2] * 31 + p + i) % 1000003
  return stats[2] % 7
end
local function drift(stats, p, i)
  stats[3] = (stats[3] + p * i) % 65521
  return 1
end
local handlers = {[0] = count, peak, mix, drift}
local codes = {}
local routes = {}
for k = 0, 7 do
  local code = 1000 + 37 * k * k
  codes[k] = code
  routes[code] = {handle = handlers[k % 4]}
end
local stats = {}
for s = 0, 3 do stats[s] = 0 end
local function route()
  local sum = 0
  for i = 0, n - 1 do
    sum = sum + routes[codes[i % 8]].handle(stats, i % 13, i)
  end
  return sum + stats[0] + stats[1] + stats[2] + stats[3]
end
print(string.format("%d", route()))
