-- n steps; step i pushes i mod 13 and, every second step, pops two values
-- (the stack stays short) and adds the larger and the count left to the
-- total. Prints the total times 8
-- plus the count left.
local n = tonumber(arg[1] or 3000000)
local a = {}
local count = 0
local total = 0
for i = 0, n - 1 do
  count = count + 1
  a[count] = i % 13
  if i % 2 == 1 then
    local x = a[count]
    a[count] = nil
    count = count - 1
    local y = a[count]
    a[count] = nil
    count = count - 1
    total = total + math.max(x, y) + count
  end
end
print(string.format("%d", total * 8 + count))
