-- The twin of vh_jit_bench's celsius: n readings f = 20 + (i mod 150) * 0.5
-- degrees Fahrenheit turned into Celsius by (f - 32) * 5 / 9; the readings
-- above 25 degrees.
local function celsius(n)
  local count = 0
  for i = 0, n - 1 do
    local c = ((i % 150) * 0.5 + 20.0 - 32.0) * 5.0 / 9.0
    if c > 25.0 then count = count + 1 end
  end
  return count
end
assert(celsius(100000000) == 23333310)
