-- The best value of a 0/1 knapsack of n items (weight (29i + 7) mod 23 + 5,
-- value (41i + 3) mod 37 + 1) within half their total weight, by plain
-- recursion over taking or skipping each item; the items travel as one
-- record of two arrays and their count. Arrays are indexed from 0, as on the
-- other side.
local function best(items, i, cap)
  if i == items.count then return 0 end
  local skip = best(items, i + 1, cap)
  local w = items.w[i]
  if w > cap then return skip end
  local take = items.v[i] + best(items, i + 1, cap - w)
  if take > skip then return take end
  return skip
end

local n = tonumber(arg[1] or 23)
local w, v = {}, {}
for i = 0, n - 1 do w[i] = (i * 29 + 7) % 23 + 5 end
for i = 0, n - 1 do v[i] = (i * 41 + 3) % 37 + 1 end
local total = 0
for i = 0, n - 1 do total = total + w[i] end
local items = { w = w, v = v, count = n }
print(string.format("%d", best(items, 0, math.floor(total / 2))))
