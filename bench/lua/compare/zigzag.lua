-- zig(n, 1, 2) for two functions of three integers that call each other
-- twice a step down to a below 2:
--   zig(a, b, c) = a < 2 ? b + a : zag(a - 1, c, b) + zag(a - 2, b + 1, c)
--   zag(a, b, c) = a < 2 ? c - a : zig(a - 1, b, c + 1) - zig(a - 2, c, b)
local zag
local function zig(a, b, c)
  if a < 2 then return b + a end
  return zag(a - 1, c, b) + zag(a - 2, b + 1, c)
end
zag = function(a, b, c)
  if a < 2 then return c - a end
  return zig(a - 1, b, c + 1) - zig(a - 2, c, b)
end
local n = tonumber(arg[1] or 35)
print(string.format("%d", zig(n, 1, 2)))
