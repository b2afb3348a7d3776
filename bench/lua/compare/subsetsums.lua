-- How many subsets of n weights ((37i + 11) mod 50 + 1) sum to the weights at
-- even positions, by choosing or skipping each weight in turn and giving up
-- where the weights left (an array of suffix sums) fall short. Arrays are
-- indexed from 0, as on the other side.
local function count(w, rest, n, i, left)
  if left == 0 then return 1 end
  if i == n then return 0 end
  if rest[i] < left then return 0 end
  local ways = 0
  if w[i] <= left then ways = count(w, rest, n, i + 1, left - w[i]) end
  return ways + count(w, rest, n, i + 1, left)
end

local n = tonumber(arg[1] or 25)
local w, rest = {}, {}
for i = 0, n - 1 do w[i] = (i * 37 + 11) % 50 + 1 end
for i = 0, n - 1 do rest[i] = 0 end
local sum, target = 0, 0
for i = n - 1, 0, -1 do
  sum = sum + w[i]
  rest[i] = sum
  if i % 2 == 0 then target = target + w[i] end
end
print(string.format("%d", count(w, rest, n, 0, target)))
