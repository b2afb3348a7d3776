-- n seeds; seed r puts r mod 4096 + 1 on a work list, which is then
-- drained: while its count is above 0, the last value v is popped and added
-- to the total, and for v of 2 or more v >> 1 is pushed, then, where v mod 3
-- is 0, v >> 2 as well. Prints the total.
local n = tonumber(arg[1] or 300000)
local work = {}
local top = 0
local total = 0
for r = 0, n - 1 do
  top = top + 1
  work[top] = r % 4096 + 1
  while top > 0 do
    local v = work[top]
    work[top] = nil
    top = top - 1
    total = total + v
    if v >= 2 then
      top = top + 1
      work[top] = v >> 1
      if v % 3 == 0 then
        top = top + 1
        work[top] = v >> 2
      end
    end
  end
end
print(string.format("%d", total))
