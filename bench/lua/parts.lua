-- The twin of vh_jit_bench's parts: the partitions of n into parts of at
-- most m.
local function parts(n, m)
  if n == 0 then return 1 end
  if n < 0 or m == 0 then return 0 end
  return parts(n - m, m) + parts(n, m - 1)
end
assert(parts(75, 75) == 8118264)
