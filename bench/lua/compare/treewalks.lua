-- A complete binary tree of 4095 nodes kept as one record of a weight array,
-- a left and a right link array (2i + 1 and 2i + 2, past the last node for a
-- leaf's) and the node count, node i weighing (17i + 3) mod 29 - 9. A walk
-- from a node adds its weight to the walks of its children, the left one
-- skipped under a node of negative weight; each of n rounds walks from the
-- root and then adds 1 to the weight of node (7 round mod count). Arrays are
-- indexed from 0, as on the other side.
local function walk(tree, node)
  if node >= tree.count then return 0 end
  local w = tree.weight[node]
  if w < 0 then return w + walk(tree, tree.right[node]) end
  return w + walk(tree, tree.left[node]) + walk(tree, tree.right[node])
end

local n = tonumber(arg[1] or 8000)
local size = 4095
local weight, left, right = {}, {}, {}
for i = 0, size - 1 do weight[i] = (i * 17 + 3) % 29 - 9 end
for i = 0, size - 1 do left[i] = i * 2 + 1 end
for i = 0, size - 1 do right[i] = i * 2 + 2 end
local tree = { weight = weight, left = left, right = right, count = size }
local total = 0
for round = 0, n - 1 do
  total = total + walk(tree, 0)
  local k = round * 7 % size
  weight[k] = weight[k] + 1
end
print(string.format("%d", total))
