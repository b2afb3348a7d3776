-- A binary search tree of 2047 records (key, left, right, mark), keys
-- 7919i mod 4093 inserted in order of i; then n rounds of 1000 lookups of
-- (31j + r) mod 4093, each descending from the root by the child fields
-- while the key differs, writing the round into every record it passes.
-- Prints the sum over lookups of the depth reached plus the last record's
-- key and mark.
local n = tonumber(arg[1] or 300)
local root = nil
for i = 0, 2046 do
  local k = i * 7919 % 4093
  local node = {key = k, left = nil, right = nil, mark = 0}
  if root == nil then
    root = node
  else
    local p = root
    while true do
      local parent = p
      if k < parent.key then
        p = parent.left
        if p == nil then
          parent.left = node
          break
        end
      else
        p = parent.right
        if p == nil then
          parent.right = node
          break
        end
      end
    end
  end
end
local total = 0
for r = 0, n - 1 do
  for j = 0, 999 do
    local probe = (j * 31 + r) % 4093
    local p, last, depth = root, root, 0
    while p ~= nil do
      last = p
      p.mark = r
      local k = p.key
      if probe < k then
        p = p.left
      elseif probe > k then
        p = p.right
      else
        break
      end
      depth = depth + 1
    end
    total = total + depth + last.key + last.mark
  end
end
print(string.format("%d", total))
