-- n brackets drawn from a linear congruential generator (s = (s *
-- 1103515245 + 12345) mod 2^31, from s = 1): kind c = (s >> 16) mod 4.
-- Kinds 0 and 1 open and are pushed; kinds 2 and 3 close: with the stack
-- empty the closer is unmatched, else the opener popped matches when it
-- equals c - 2, and the count left is added to the depth total. Prints
-- matched * 1000003 + mismatched * 1009 + unmatched * 7 + the depth total +
-- the count left at the end.
local n = tonumber(arg[1] or 10000000)
local stack = {}
local top = 0
local s = 1
local matched, mismatched, unmatched, depth = 0, 0, 0, 0
for i = 0, n - 1 do
  s = (s * 1103515245 + 12345) % 2147483648
  local c = (s >> 16) % 4
  if c < 2 then
    top = top + 1
    stack[top] = c
  elseif top > 0 then
    local o = stack[top]
    stack[top] = nil
    top = top - 1
    if o == c - 2 then
      matched = matched + 1
    else
      mismatched = mismatched + 1
    end
    depth = depth + top
  else
    unmatched = unmatched + 1
  end
end
print(string.format("%d", matched * 1000003 + mismatched * 1009 + unmatched * 7 + depth + top))
