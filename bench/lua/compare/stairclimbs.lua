-- The ways to climb n stairs by steps whose sizes an array holds (1, 2 and
-- 3), never landing on a stair a second array marks broken (every stair i
-- with i mod 7 == 5); each call tries every step size in a loop and hands
-- both arrays on. Arrays are indexed from 0, as on the other side.
local function climb(steps, broken, at, n)
  if at == n then return 1 end
  local ways = 0
  for k = 0, 2 do
    local next = at + steps[k]
    if not (next > n) then
      if not broken[next] then ways = ways + climb(steps, broken, next, n) end
    end
  end
  return ways
end

local n = tonumber(arg[1] or 34)
local steps, broken = {}, {}
for i = 0, 2 do steps[i] = i + 1 end
for i = 0, n do broken[i] = i % 7 == 5 end
print(string.format("%d", climb(steps, broken, 0, n)))
