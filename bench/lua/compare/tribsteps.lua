-- n rounds of 200 steps of (a, b, c) -> (b, c, (a + b + c) mod 1000003)
-- from (r, 1, 2), the sum taken into a fourth local and the three turned by
-- copies. Prints the sum over rounds of a + c at the end.
local n = tonumber(arg[1] or 200000)
local total = 0
for r = 0, n - 1 do
  local a, b, c = r, 1, 2
  for _ = 1, 200 do
    local t = (a + b + c) % 1000003
    a = b
    b = c
    c = t
  end
  total = total + a + c
end
print(string.format("%d", total))
