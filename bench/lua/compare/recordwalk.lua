-- A ring of 1,000 records (next, weight) in a table keyed by id, each next
-- 37 ids on; n steps along it from id 0, each reading the record into a
-- local and its fields from there. Prints the weights summed.
local n = tonumber(arg[1] or 40000000)
local count = 1000
local nodes = {}
for i = 0, count - 1 do nodes[i] = {next = (i + 37) % count, weight = i % 13} end
local id, total = 0, 0
for _ = 1, n do
  local node = nodes[id]
  total = total + node.weight
  id = node.next
end
print(string.format("%d", total))
