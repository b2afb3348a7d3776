-- n walks over the 1024 nodes whose edges run from v to (2v + 1) mod 1024
-- and (3v + 2) mod 1024, walk r from node r mod 1024. A node is marked with
-- the walk's stamp r + 1 when first popped; its unmarked neighbours are
-- pushed. Each visit adds the node and the count left on the stack to the
-- total, which is printed.
local n = tonumber(arg[1] or 10000)
local m = 1024
local mark = {}
for v = 1, m do
  mark[v] = 0
end
local stack = {}
local top = 0
local total = 0
for r = 0, n - 1 do
  local stamp = r + 1
  top = top + 1
  stack[top] = r % m
  while top > 0 do
    local v = stack[top]
    stack[top] = nil
    top = top - 1
    if mark[v + 1] ~= stamp then
      mark[v + 1] = stamp
      total = total + v + top
      local a = (v * 2 + 1) % m
      if mark[a + 1] ~= stamp then
        top = top + 1
        stack[top] = a
      end
      local b = (v * 3 + 2) % m
      if mark[b + 1] ~= stamp then
        top = top + 1
        stack[top] = b
      end
    end
  end
end
print(string.format("%d", total))
