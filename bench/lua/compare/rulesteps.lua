-- Rules written in Lua: six records {id, cost, apply} in an array, the one
-- applied picked by the value the last answered, each apply taking the pair
-- acc and the value and answering the next value. Prints acc[0] + 3 acc[1]
-- + the last value. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local rules = {}
local function rule(k, apply)
  rules[k] = {id = k, cost = k + 1, apply = apply}
end
rule(0, function(acc, v) return v + 3 end)
rule(1, function(acc, v) return v * 2 % 1000 end)
rule(2, function(acc, v)
  acc[0] = (acc[0] + v) % 1000003
  return v + 1
end)
rule(3, function(acc, v)
  acc[1] = (acc[1] + v * v) % 65521
  return v + 5
end)
rule(4, function(acc, v) return math.floor(v / 2) end)
rule(5, function(acc, v)
  if v > 500 then return v - 500 end
  return v + 7
end)
local acc = {}
acc[0] = 0
acc[1] = 0
local function run()
  local v = 1
  for i = 0, n - 1 do
    v = rules[(v + i) % 6].apply(acc, v)
  end
  return acc[0] + acc[1] * 3 + v
end
print(string.format("%d", run()))
