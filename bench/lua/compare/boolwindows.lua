-- n rounds over 5,000 flags (flag i is (i^2 + 3i) mod 7 < 3) counting the set
-- ones in every window of 8 by trues(a, from, to). Prints the sum of the
-- counts. Arrays are indexed from 0, as on the other side.
local function trues(a, from, to)
  local count = 0
  while from < to do
    if a[from] then count = count + 1 end
    from = from + 1
  end
  return count
end

local n = tonumber(arg[1] or 1000)
local count = 5000
local a = {}
for i = 0, count - 1 do a[i] = (i * i + 3 * i) % 7 < 3 end
local total = 0
for _ = 1, n do
  for i = 0, count - 9 do total = total + trues(a, i, i + 8) end
end
print(string.format("%d", total))
