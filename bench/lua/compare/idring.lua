-- A ring of ids handed out in turn (1 .. n), each holding the id 7919 places
-- on, wrapping; then n steps around the ring from id 1, each step's lookup
-- waiting on the one before. Prints the ids visited summed.
local n = tonumber(arg[1] or 1000000)
local nexts = {}
for i = 1, n do nexts[i] = (i + 7918) % n + 1 end
local id, sum = 1, 0
for _ = 1, n do
  sum = sum + id
  id = nexts[id]
end
print(string.format("%d", sum))
