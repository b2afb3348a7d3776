-- 2000 sets as records (parent, size) in a table keyed by id, joined by
-- size; n joins of ids picked by multiplying hashes, each root found by
-- walking parents, each record read into a local on the way. Prints the sum
-- of the roots found.
local n = tonumber(arg[1] or 3000000)
local count = 2000
local sets = {}
for i = 0, count - 1 do sets[i] = {parent = i, size = 1} end
local total = 0
for i = 0, n - 1 do
  local a = i * 7919 % count
  local b = (i * 104729 + 3) % count
  local id = a
  local node = sets[id]
  while node.parent ~= id do
    id = node.parent
    node = sets[id]
  end
  local ra, na = id, node
  id = b
  node = sets[id]
  while node.parent ~= id do
    id = node.parent
    node = sets[id]
  end
  local rb, nb = id, node
  total = total + ra + rb
  if ra ~= rb then
    if na.size < nb.size then
      na.parent = rb
      nb.size = nb.size + na.size
    else
      nb.parent = ra
      na.size = na.size + nb.size
    end
  end
end
print(string.format("%d", total))
