-- Prints the sum of every check: stretch tree, iterated trees, long-lived tree.
local function bottomUp(depth)
  if depth > 0 then depth = depth - 1 return { bottomUp(depth), bottomUp(depth) } end
  return {}
end
local function check(tree)
  if tree[1] then return 1 + check(tree[1]) + check(tree[2]) end
  return 1
end
local maxDepth = tonumber(arg[1] or 16)
local total = check(bottomUp(maxDepth + 1))
local longLived = bottomUp(maxDepth)
for depth = 4, maxDepth, 2 do
  local iterations = 2 ^ (maxDepth - depth + 4)  -- no shift operator in LuaJIT
  local sum = 0
  for _ = 1, iterations do sum = sum + check(bottomUp(depth)) end
  total = total + sum
end
print(total + check(longLived))
