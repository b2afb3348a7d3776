-- The keys 7919i mod 10007 (i below n) inserted in order into a list of
-- records (key, next) kept sorted by key, each insertion walking from the
-- head to the last record of a smaller key; a new record's next holds nil
-- until it is linked. Prints the keys times (position mod 7 + 1), summed
-- from the head.
local n = tonumber(arg[1] or 4000)
local head = nil
for i = 0, n - 1 do
  local k = i * 7919 % 10007
  local node = {key = k, next = nil}
  if head == nil or k < head.key then
    node.next = head
    head = node
  else
    local p = head
    while true do
      local q = p.next
      if q == nil or k < q.key then
        node.next = q
        p.next = node
        break
      end
      p = q
    end
  end
end
local total, position, p = 0, 0, head
while p ~= nil do
  total = total + p.key * (position % 7 + 1)
  position = position + 1
  p = p.next
end
print(string.format("%d", total))
