-- The twin of vh_jit_bench's dots: two arrays of n Floats; each round their
-- dot product, then a = b - a / 2; the rounds whose product is above 0.
local function dots(n, rounds)
  local a, b = {}, {}
  for i = 0, n - 1 do
    a[i] = i * 0.001
    b[i] = 1.0 - i * 0.002
  end
  local count = 0
  for _ = 0, rounds - 1 do
    local sum = 0.0
    for i = 0, n - 1 do sum = sum + a[i] * b[i] end
    for i = 0, n - 1 do a[i] = b[i] - a[i] * 0.5 end
    if sum > 0.0 then count = count + 1 end
  end
  return count
end
assert(dots(1000, 40000) == 39999)
