-- n steps; step i draws s as handleset does (s = (s * 1103515245 + 12345)
-- mod 2^31, from s = 1) and looks up the id 4 (s mod 30011) in a cache: a
-- hit adds its value to the total; a miss, the m-th, stores i mod 1000
-- under the id and notes the id under m in a second table and, from the
-- 4096th miss on, evicts the id noted under m - 4096 (both entries removed,
-- the value evicted added to the total). Prints the total times 8 plus the
-- count left in the cache.
local n = tonumber(arg[1] or 2000000)
local cache = {}
local order = {}
local total = 0
local s = 1
local m = 0
for i = 0, n - 1 do
  s = (s * 1103515245 + 12345) % 2147483648
  local key = s % 30011 * 4
  if cache[key] ~= nil then
    total = total + cache[key]
  else
    cache[key] = i % 1000
    order[m] = key
    local old = m - 4096
    m = m + 1
    if old >= 0 then
      local evicted = order[old]
      order[old] = nil
      local value = cache[evicted]
      cache[evicted] = nil
      total = total + value
    end
  end
end
local count = 0
for _ in pairs(cache) do count = count + 1 end
print(string.format("%d", total * 8 + count))
