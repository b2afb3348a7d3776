-- Every arrangement of 0 .. n-1 by a recursion that passes down the marks of
-- the values taken and the slots filled so far (two tables indexed from 0);
-- each full arrangement scores the sum of slot[j] * (j + 1).
local function place(k, n, used, slots)
  local total = 0
  if k == n then
    for i = 0, n - 1 do total = total + slots[i] * (i + 1) end
    return total
  end
  for i = 0, n - 1 do
    if not used[i] then
      used[i] = true
      slots[k] = i
      total = total + place(k + 1, n, used, slots)
      used[i] = false
    end
  end
  return total
end

local n = tonumber(arg[1] or 10)
local used, slots = {}, {}
for i = 0, n - 1 do used[i] = false slots[i] = 0 end
print(string.format("%d", place(0, n, used, slots)))
