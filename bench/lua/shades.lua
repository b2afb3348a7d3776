-- The twin of vh_jit_bench's shades: n pixel values v = i * 37 mod 256
-- brought to [0, 1] by v / 255 and squared; the sum of the squares times
-- 1000, truncated.
local function shades(n)
  local sum = 0.0
  for i = 0, n - 1 do
    local x = ((i * 37) % 256) / 255.0
    sum = sum + x * x
  end
  return math.floor(sum * 1000.0)
end
assert(shades(100000000) == 33398692809)
