-- n binary searches in 1024 sorted Ints (key k = 3k + k mod 2) by a
-- function given the keys and x = (7919q) mod 3100, each giving the first
-- position whose key is not below x; the sum of the positions. Arrays are
-- indexed from 0, as on the other side.
local function find(keys, x)
  local lo, hi = 0, 1024
  while lo < hi do
    local mid = (lo + hi) >> 1
    if keys[mid] < x then lo = mid + 1 else hi = mid end
  end
  return lo
end

local n = tonumber(arg[1] or 2000000)
local keys = {}
for k = 0, 1023 do keys[k] = 3 * k + k % 2 end
local total = 0
for q = 0, n - 1 do total = total + find(keys, (q * 7919) % 3100) end
print(string.format("%d", total))
