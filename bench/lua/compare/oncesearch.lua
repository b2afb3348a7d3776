-- n queries of a binary search (the first position whose key is not below
-- the query) over 4096 sorted keys 0, 3, 6, ..., the query moving by 7919
-- each turn modulo 12289; prints the sum of the positions. Arrays are
-- indexed from 0, as on the other side.
local keyCount = 4096

local function lowerBound(keys, x)
  local lo, hi = 0, keyCount
  while lo < hi do
    local mid = math.floor((lo + hi) / 2)
    if keys[mid] < x then lo = mid + 1 else hi = mid end
  end
  return lo
end

local n = tonumber(arg[1] or 2000000)
local keys = {}
for k = 0, keyCount - 1 do keys[k] = k * 3 end
local total = 0
for i = 0, n - 1 do total = total + lowerBound(keys, i * 7919 % 12289) end
print(string.format("%d", total))
