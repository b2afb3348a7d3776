-- A list of 500 records (visits, next; the last next nil) walked n / 500
-- times from its head, each node counted through the local that holds it
-- until the local is nil. Prints the sum of visits * position.
local n = tonumber(arg[1] or 20000000)
local count = 500
local head = nil
for _ = 0, count - 1 do head = {visits = 0, next = head} end
for _ = 0, math.floor(n / count) - 1 do
  local node = head
  while node ~= nil do
    node.visits = node.visits + 1
    node = node.next
  end
end
local total, i, node = 0, 0, head
while node ~= nil do
  total = node.visits * i + total
  i = i + 1
  node = node.next
end
print(string.format("%d", total))
