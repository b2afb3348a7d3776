-- n steps; step i sets acc to |7 acc - i| mod 1009 and x to |x| / 2 + 1,
-- each through a short function. Prints 10 acc, plus 1 where x ends above
-- 1.9, plus the digits of n.
local n = tonumber(arg[1] or 10000000)
local function step(i, acc) return math.abs(acc * 7 - i) % 1009 end
local function halve(x) return math.abs(x) * 0.5 + 1.0 end
local acc, x = 0, 0.0
for i = 0, n - 1 do
  acc = step(i, acc)
  x = halve(x)
end
acc = acc * 10
if x > 1.9 then acc = acc + 1 end
print(string.format("%d", acc + #tostring(n)))
