-- n binary searches over 100,000 Floats (i / 2, ascending) for
-- ((7919k) mod 100003) / 2 + 1/4, k below n, each by lowerBound (the index of
-- the first element not below the value). Prints the sum of the indices.
-- Arrays are indexed from 0, as on the other side.
local function lowerBound(a, x, hi)
  local lo = 0
  while lo < hi do
    local mid = math.floor((lo + hi) / 2)
    if a[mid] < x then lo = mid + 1 else hi = mid end
  end
  return lo
end

local n = tonumber(arg[1] or 500000)
local count = 100000
local a = {}
for i = 0, count - 1 do a[i] = i * 0.5 end
local total = 0
for k = 0, n - 1 do
  total = total + lowerBound(a, ((k * 7919) % 100003) * 0.5 + 0.25, count)
end
print(string.format("%d", total))
