-- A recursion n deep where every call hands a text and a table (neither of
-- them read) on to both of its halves with its depth and a running sum,
-- which a leaf returns: the sum over the 2^n leaves of the number of left
-- turns plus twice the right turns on the way down.
local function walk(label, names, d, acc)
  if d == 0 then return acc end
  return walk(label, names, d - 1, acc + 1) + walk(label, names, d - 1, acc + 2)
end

local n = tonumber(arg[1] or 24)
print(string.format("%d", walk("label", {}, n, 0)))
