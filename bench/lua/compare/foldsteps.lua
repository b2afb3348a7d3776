-- A fold written in Lua: steps are tables in an array whose field `apply`
-- is a function called with the accumulator and the position, answering the
-- next accumulator. Prints the last accumulator. Arrays are indexed from 0,
-- as on the other side.
local n = tonumber(arg[1] or 10000000)
local ops = {}
ops[0] = {apply = function(acc, i) return (acc + i) % 1000003 end}
ops[1] = {apply = function(acc, i) return (acc * 3 + 1) % 1000003 end}
ops[2] = {apply = function(acc, i) return math.floor(acc / 2) end}
ops[3] = {apply = function(acc, i) return (i * 7 + acc) % 1000003 end}
ops[4] = {apply = function(acc, i) return acc + 5 end}
local function fold()
  local acc = 1
  for i = 0, n - 1 do
    acc = ops[i % 5].apply(acc, i)
  end
  return acc
end
print(string.format("%d", fold()))
