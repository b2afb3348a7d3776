-- A turnstile written in Lua: inputs are tables (coin, push) in an array,
-- each handed to the table of the current state, found in a table keyed by
-- the state, whose field `step` is a function called with the counts
-- (passes, coins, alarms), the input and its position and answering the
-- next state. Prints passes + 3 coins + 7 alarms + the last state. Arrays
-- are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local inputs = {}
for k = 0, 31 do
  inputs[k] = {coin = ((5 * k + 1) % 7 < 3) and 1 or 0, push = ((3 * k) % 5 < 2) and 1 or 0}
end
local states = {}
states[0] = {step = function(counts, input, i)
  if input.coin == 1 then
    counts[1] = counts[1] + 1
    return 1
  end
  if input.push == 1 then
    counts[2] = counts[2] + 1
    return 2
  end
  return 0
end}
states[1] = {step = function(counts, input, i)
  if input.push == 1 then
    counts[0] = counts[0] + 1
    return 0
  end
  if input.coin == 1 then counts[1] = counts[1] + 1 end
  return 1
end}
states[2] = {step = function(counts, input, i)
  if input.coin == 1 then return 0 end
  return 2
end}
local counts = {}
for r = 0, 2 do counts[r] = 0 end
local function drive()
  local state = 0
  for i = 0, n - 1 do
    local input = inputs[i % 32]
    state = states[state].step(counts, input, i)
  end
  return counts[0] + counts[1] * 3 + counts[2] * 7 + state
end
print(string.format("%d", drive()))
