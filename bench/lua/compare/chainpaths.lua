-- The heaviest path through n stones, from stone 0 on by hops of one or two
-- stones (off the end past the last), stone i weighing (31i + 7) mod 19 - 6;
-- the stones travel as one record of a weight array and their count, and
-- each call asks again for both hops (no memo). Arrays are indexed from 0,
-- as on the other side.
local function best(stones, i)
  if i >= stones.count then return 0 end
  local one = best(stones, i + 1)
  local two = best(stones, i + 2)
  if one < two then one = two end
  return stones.w[i] + one
end

local n = tonumber(arg[1] or 33)
local w = {}
for i = 0, n - 1 do w[i] = (i * 31 + 7) % 19 - 6 end
local stones = { w = w, count = n }
print(string.format("%d", best(stones, 0)))
