-- The twin of vh_jit_bench's histogram: n Ints v = i * 7919 mod 1000 counted
-- into 64 cells by v mod 64, every round; the sum of each cell's count times
-- its number.
local function histogram(n, rounds)
  local values, cells = {}, {}
  for i = 0, n - 1 do values[i] = (i * 7919) % 1000 end
  for k = 0, 63 do cells[k] = 0 end
  for _ = 0, rounds - 1 do
    for i = 0, n - 1 do
      local k = values[i] % 64
      cells[k] = cells[k] + 1
    end
  end
  local total = 0
  for k = 0, 63 do total = total + cells[k] * k end
  return total
end
assert(histogram(1000, 100000) == 3102000000)
