-- n steps drawn from a linear congruential generator (s = (s * 1103515245
-- + 12345) mod 2^31, from s = 1): x = (s >> 12) mod 100000, op = (s >> 16)
-- mod 4. Ops 0 and 1 push x on the values and, on the minima, the least of
-- x and the minima's last (x alone on an empty stack). Ops 2 and 3, with
-- values left, pop one of each, the value added to the total. Each step
-- then adds the minima's last, when there is one. Prints the total * 7 +
-- the count left.
local n = tonumber(arg[1] or 10000000)
local vals, mins = {}, {}
local top = 0
local s, total = 1, 0
for i = 0, n - 1 do
  s = (s * 1103515245 + 12345) % 2147483648
  local x = (s >> 12) % 100000
  if (s >> 16) % 4 < 2 then
    local m = x
    if top > 0 and mins[top] < x then m = mins[top] end
    top = top + 1
    vals[top] = x
    mins[top] = m
  elseif top > 0 then
    total = total + vals[top]
    vals[top] = nil
    mins[top] = nil
    top = top - 1
  end
  if top > 0 then total = total + mins[top] end
end
print(string.format("%d", total * 7 + top))
