-- A tree of calls n deep whose every call hands a text (never read) and an
-- array of eight costs to both halves; the left half goes on at i + 1, the
-- right at i + 3, and a leaf returns the cost at i mod 8. Prints the sum over
-- the 2^n leaves. Arrays are indexed from 0, as on the other side.
local function tree(label, costs, d, i)
  if d == 0 then return costs[i % 8] end
  return tree(label, costs, d - 1, i + 1) + tree(label, costs, d - 1, i + 3)
end

local n = tonumber(arg[1] or 23)
local costs = {}
for i = 0, 7 do costs[i] = i * 5 + 1 end
print(string.format("%d", tree("tree", costs, n, 0)))
