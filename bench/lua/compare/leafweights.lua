-- The sum over the leaves of a full binary tree of depth d of a weight each
-- leaf gets from the path to it, one call per node.
local function node(d, w)
  if d == 0 then return w % 3 + 1 end
  return node(d - 1, w + 1) + node(d - 1, w * 2 % 97)
end

local d = tonumber(arg[1] or 22)
print(string.format("%d", node(d, 1)))
