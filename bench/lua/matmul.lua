-- The twin of vh_jit_bench's matmul: the product of two n by n Int matrices
-- held row by row (a[i][k] = (i + k) mod 7, b[k][j] = (k * j) mod 5), made
-- again each round; the sum of the product's elements at the end.
local function matmul(n, rounds)
  local a, b, c = {}, {}, {}
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      a[i * n + j] = (i + j) % 7
      b[i * n + j] = (i * j) % 5
      c[i * n + j] = 0
    end
  end
  for _ = 0, rounds - 1 do
    for i = 0, n - 1 do
      for j = 0, n - 1 do
        local s = 0
        for k = 0, n - 1 do s = s + a[i * n + k] * b[k * n + j] end
        c[i * n + j] = s
      end
    end
  end
  local total = 0
  for i = 0, n * n - 1 do total = total + c[i] end
  return total
end
assert(matmul(60, 200) == 1037400)
