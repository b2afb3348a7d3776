-- The sum of 1..n, each range split at its middle until it holds one number.
local function rangesum(lo, hi)
  if lo == hi then return lo end
  local mid = (lo + hi) // 2
  return rangesum(lo, mid) + rangesum(mid + 1, hi)
end

print(string.format("%d", rangesum(1, tonumber(arg[1] or 5000000))))
