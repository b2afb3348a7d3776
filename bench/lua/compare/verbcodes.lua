-- A command table written in Lua: requests name a verb by text, whose code
-- a table keyed by the verb gives. Prints the codes summed, each weighted by
-- the request's position mod 7 plus one. Arrays are indexed from 0, as on
-- the other side.
local n = tonumber(arg[1] or 10000000)
local verbs = {[0] = "look", "take", "drop", "open", "look", "go", "take", "use"}
local codes = {}
for k, verb in ipairs({"look", "take", "drop", "open", "go", "use"}) do codes[verb] = k end
local total = 0
for i = 0, n - 1 do
  local verb = verbs[i % 8]
  total = total + codes[verb] * (i % 7 + 1)
end
print(string.format("%d", total))
