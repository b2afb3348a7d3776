-- n rounds of sorting 2000 integers, x mod 100000 for x drawn from
-- x = 48271x mod 2147483647 (kept from round to round), by a quicksort whose
-- pending ranges wait on an explicit stack (a table of bounds); it partitions
-- around the range's first element and finishes ranges of fewer than 16
-- elements by insertion sort. Prints the sum over rounds of the smallest,
-- middle and largest element. Arrays are indexed from 0, as on the other side.
local function sortAll(a, stack, count)
  stack[0] = 0
  stack[1] = count - 1
  local sp = 2
  while sp > 0 do
    sp = sp - 2
    local lo, hi = stack[sp], stack[sp + 1]
    if hi - lo < 16 then
      for i = lo + 1, hi do
        local t = a[i]
        local j = i - 1
        while j >= lo and a[j] > t do
          a[j + 1] = a[j]
          j = j - 1
        end
        a[j + 1] = t
      end
    else
      local p = a[lo]
      local i, j = lo, hi
      repeat
        while a[i] < p do i = i + 1 end
        while a[j] > p do j = j - 1 end
        if i <= j then
          a[i], a[j] = a[j], a[i]
          i = i + 1
          j = j - 1
        end
      until i > j
      if lo < j then
        stack[sp] = lo
        stack[sp + 1] = j
        sp = sp + 2
      end
      if i < hi then
        stack[sp] = i
        stack[sp + 1] = hi
        sp = sp + 2
      end
    end
  end
end

local n = tonumber(arg[1] or 1000)
local count = 2000
local a, stack = {}, {}
for i = 0, count - 1 do a[i] = 0 end
for i = 0, 1023 do stack[i] = 0 end
local x, total = 1, 0
for _ = 1, n do
  for i = 0, count - 1 do
    x = x * 48271 % 2147483647
    a[i] = x % 100000
  end
  sortAll(a, stack, count)
  total = total + a[0] + a[1000] + a[1999]
end
print(string.format("%d", total))
