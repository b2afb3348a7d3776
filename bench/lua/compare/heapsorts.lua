-- n rounds of a heap sort of 1000 integers drawn from the generator
-- x = (x * 48271 + 11) mod 1000003 (kept from round to round); the heap is
-- built and emptied by siftDown. Prints the sum over rounds of the smallest,
-- middle and largest element. Arrays are indexed from 0, as on the other side.
local function siftDown(a, root, last)
  while true do
    local child = root * 2 + 1
    if child > last then return end
    if child + 1 <= last and a[child] < a[child + 1] then child = child + 1 end
    if a[root] < a[child] then
      local t = a[root]
      a[root] = a[child]
      a[child] = t
      root = child
    else
      return
    end
  end
end

local n = tonumber(arg[1] or 1000)
local count = 1000
local a = {}
for i = 0, count - 1 do a[i] = 0 end
local x, total = 1, 0
for _ = 1, n do
  for i = 0, count - 1 do
    x = (x * 48271 + 11) % 1000003
    a[i] = x
  end
  for i = 499, 0, -1 do siftDown(a, i, 999) end
  local last = 999
  while last > 0 do
    local t = a[0]
    a[0] = a[last]
    a[last] = t
    last = last - 1
    siftDown(a, 0, last)
  end
  total = total + a[0] + a[500] + a[999]
end
print(string.format("%d", total))
