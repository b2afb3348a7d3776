-- n steps of a walk kept within [-3000, 3000]: a multiplicative congruential
-- draw s (16807 s mod 2^31 - 1) gives the step 7 (s mod 201 - 100), the
-- position is clamped with math.max and math.min, and its distance from 1000
-- (math.abs) is added to the total, which is printed.
local n = tonumber(arg[1] or 5000000)
local s = 1
local x = 0
local total = 0
for _ = 0, n - 1 do
  s = s * 16807 % 2147483647
  x = math.max(-3000, math.min(3000, x + (s % 201 - 100) * 7))
  total = total + math.abs(x - 1000)
end
print(string.format("%d", total))
