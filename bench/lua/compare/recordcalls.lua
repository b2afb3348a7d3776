-- n rounds over 1000 records (x, v) in an array, x = i and v = i mod 7 to
-- begin with, handing each to step(p, limit), which moves x on by v modulo
-- limit (1000) and returns the new x. Prints the sum of what step returned.
-- Arrays are indexed from 0, as on the other side.
local function step(p, limit)
  p.x = (p.x + p.v) % limit
  return p.x
end

local n = tonumber(arg[1] or 10000)
local count = 1000
local ps = {}
for i = 0, count - 1 do ps[i] = {x = i, v = i % 7} end
local total = 0
for _ = 1, n do
  for i = 0, count - 1 do
    total = total + step(ps[i], 1000)
  end
end
print(string.format("%d", total))
