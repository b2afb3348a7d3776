-- The twin of vh_jit_bench's ack: two arguments, the base case computes n + 1.
local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end
assert(ack(3, 10) == 8189)
