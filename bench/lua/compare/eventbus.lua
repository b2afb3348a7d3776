-- An event bus written in Lua: events are tables (kind, amount) in an array,
-- each handed to the listener of its kind, a table found in a table keyed by
-- the kind whose field `on` is a function called with the totals (balance,
-- refused, interest), the event and its position. Prints the listeners'
-- answers summed, plus the balance and the interest. Arrays are indexed from
-- 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local events = {}
for k = 0, 15 do
  events[k] = {kind = k % 4, amount = (k * 7) % 23 + 1}
end
local listeners = {}
listeners[0] = {on = function(totals, ev, i)
  totals[0] = totals[0] + ev.amount
  return ev.amount
end}
listeners[1] = {on = function(totals, ev, i)
  if totals[0] >= ev.amount then
    totals[0] = totals[0] - ev.amount
    return 1
  end
  totals[1] = totals[1] + 1
  return 0
end}
listeners[2] = {on = function(totals, ev, i)
  totals[2] = totals[2] + totals[0] % 97
  return 2
end}
listeners[3] = {on = function(totals, ev, i)
  return totals[1]
end}
local totals = {}
for r = 0, 2 do totals[r] = 0 end
local function deliver()
  local sum = 0
  for i = 0, n - 1 do
    local ev = events[i % 16]
    sum = sum + listeners[ev.kind].on(totals, ev, i)
  end
  return sum + totals[0] + totals[2]
end
print(string.format("%d", deliver()))
