-- A table of 4096 slots, each false or a record (key, hits), slot k mod 4096
-- the only one key k may take. Visit i takes the key (7919 i mod 10007) mod
-- 6000: an empty slot takes a new record (k, 1), the key's own record counts
-- a hit, and another key's record is evicted, its key times its hits added
-- to the total, leaving a hole where it had more than 2 hits and a new
-- record (k, 1) otherwise. After every 1024th visit, and at the end, a sweep
-- adds every record's key times its hits, and the count of records. Prints
-- the total. Arrays are indexed from 0, as on the other side.
local function visit(slots, k)
  local id = k % 4096
  local s = slots[id]
  if not s then
    slots[id] = {key = k, hits = 1}
    return 0
  end
  if s.key == k then
    s.hits = s.hits + 1
    return 0
  end
  local w = s.key * s.hits
  if s.hits > 2 then
    slots[id] = false
  else
    slots[id] = {key = k, hits = 1}
  end
  return w
end

local function sweep(slots)
  local total, used = 0, 0
  for i = 0, 4095 do
    local s = slots[i]
    if s then
      total = total + s.key * s.hits
      used = used + 1
    end
  end
  return total + used
end

local n = tonumber(arg[1] or 2000000)
local slots = {}
for i = 0, 4095 do slots[i] = false end
local total = 0
for i = 0, n - 1 do
  local k = i * 7919 % 10007 % 6000
  total = total + visit(slots, k)
  if i % 1024 == 1023 then total = total + sweep(slots) end
end
total = total + sweep(slots)
print(string.format("%d", total))
