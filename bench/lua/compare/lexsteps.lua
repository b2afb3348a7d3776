-- A lexer written in Lua: character classes (digit 0, letter 1, space 2,
-- dot 3) in an array, each handed to the table of the current state, found
-- in an array of four, whose field `step` is a function called with the
-- tally (numbers, words, fractions, stray dots), the class and its position
-- and answering the next state. Prints numbers + 3 words + 5 fractions +
-- 7 stray dots + the last state. Arrays are indexed from 0, as on the other
-- side.
local n = tonumber(arg[1] or 10000000)
local classes = {}
for k = 0, 39 do
  local r = (7 * k + 3) % 11
  classes[k] = (r < 4 and 0) or (r < 7 and 1) or (r < 9 and 2) or 3
end
local states = {}
states[0] = {step = function(tally, c, i)
  if c == 0 then return 1 end
  if c == 1 then return 2 end
  if c == 3 then tally[3] = tally[3] + 1 end
  return 0
end}
states[1] = {step = function(tally, c, i)
  if c == 0 then return 1 end
  if c == 3 then return 3 end
  tally[0] = tally[0] + 1
  if c == 1 then return 2 end
  return 0
end}
states[2] = {step = function(tally, c, i)
  if c < 2 then return 2 end
  tally[1] = tally[1] + 1
  if c == 3 then tally[3] = tally[3] + 1 end
  return 0
end}
states[3] = {step = function(tally, c, i)
  if c == 0 then return 3 end
  tally[2] = tally[2] + 1
  if c == 1 then return 2 end
  return 0
end}
local tally = {}
for t = 0, 3 do tally[t] = 0 end
local function scan()
  local state = 0
  for i = 0, n - 1 do
    state = states[state].step(tally, classes[i % 40], i)
  end
  return tally[0] + tally[1] * 3 + tally[2] * 5 + tally[3] * 7 + state
end
print(string.format("%d", scan()))
