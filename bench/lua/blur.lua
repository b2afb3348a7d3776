-- The twin of vh_jit_bench's blur: an array of n Floats smoothed each round
-- by the mean of each inner element and its two neighbours (into a second
-- array, then copied back); the elements above 2.0 at the end.
local function blur(n, rounds)
  local a, t = {}, {}
  for i = 0, n - 1 do
    a[i] = (i % 17) * 0.25
    t[i] = 0.0
  end
  for _ = 0, rounds - 1 do
    for i = 1, n - 2 do t[i] = (a[i - 1] + a[i] + a[i + 1]) / 3.0 end
    for i = 1, n - 2 do a[i] = t[i] end
  end
  local count = 0
  for i = 0, n - 1 do
    if a[i] > 2.0 then count = count + 1 end
  end
  return count
end
assert(blur(1000, 100000) == 474)
