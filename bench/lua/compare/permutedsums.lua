-- 1000 values (k * k mod 1013) read through a permutation of their positions
-- (k * 317 mod 1000) held in another array, n rounds, the positions read into
-- no local (values[order[k]]). Prints the values summed, each times its
-- round's number mod 7 plus one.
local n = tonumber(arg[1] or 40000)
local count = 1000
local values, order = {}, {}
for k = 0, count - 1 do
  values[k] = k * k % 1013
  order[k] = k * 317 % count
end
local total = 0
for round = 0, n - 1 do
  local sum = 0
  for k = 0, count - 1 do sum = sum + values[order[k]] end
  total = total + sum * (round % 7 + 1)
end
print(string.format("%d", total))
