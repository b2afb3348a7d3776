-- n steps of the generator x = (x * 48271 + 11) mod 1000003 from x = 1.
-- Prints each step's x summed.
local n = tonumber(arg[1] or 30000000)
local x, total = 1, 0
for i = 0, n - 1 do
  x = (x * 48271 + 11) % 1000003
  total = total + x
end
print(string.format("%d", total))
