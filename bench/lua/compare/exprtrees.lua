-- n expression trees of records (op, val, a, b): gen(12, seed) builds one
-- recursively, its inner nodes adding (op 1), adding twice the right side
-- (op 2) or multiplying modulo 10007 (op 3), its leaves (op 0) values 0 to
-- 9; eval walks it recursively, four times a tree. Prints the sum.
local function gen(d, s)
  if d > 0 then
    return {op = s % 3 + 1, val = 0, a = gen(d - 1, (s * 7 + 1) % 1009), b = gen(d - 1, (s * 13 + 5) % 1009)}
  end
  return {op = 0, val = s % 10, a = nil, b = nil}
end
local function eval(node)
  local op = node.op
  if op == 0 then return node.val end
  local x = eval(node.a)
  if op == 1 then return x + eval(node.b) end
  if op == 2 then return eval(node.b) * 2 + x end
  return x * eval(node.b) % 10007
end
local n = tonumber(arg[1] or 400)
local sum = 0
for round = 0, n - 1 do
  local tree = gen(12, round % 1009)
  for _ = 1, 4 do sum = sum + eval(tree) end
end
print(string.format("%d", sum))
