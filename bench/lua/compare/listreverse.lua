-- A list of 1000 records (value, next), values 37i mod 101 pushed at the
-- front, reversed n times by turning every next round; after each reversal
-- the list is walked from its new head, adding position * value. Prints the
-- sum.
local n = tonumber(arg[1] or 10000)
local head = nil
for i = 0, 999 do
  head = {value = i * 37 % 101, next = head}
end
local total = 0
for _ = 1, n do
  local prev, p = nil, head
  while p ~= nil do
    local after = p.next
    p.next = prev
    prev = p
    p = after
  end
  head = prev
  p = head
  local i = 0
  while p ~= nil do
    total = total + i * p.value
    i = i + 1
    p = p.next
  end
end
print(string.format("%d", total))
