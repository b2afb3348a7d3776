-- Ackermann's function of 3 and n, whose base case computes n + 1.
local function ack(m, n)
  if m == 0 then return n + 1 end
  if n == 0 then return ack(m - 1, 1) end
  return ack(m - 1, ack(m, n - 1))
end

print(string.format("%d", ack(3, tonumber(arg[1] or 10))))
