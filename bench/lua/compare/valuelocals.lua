-- The sum over i below n of a(i) + b(i) - c(i), each called through a
-- function value a local holds.
local function va(x) return (x * 7 + 3) % 1009 end
local function vb(x) return (x * x) % 1013 end
local function vc(x) return (x + 11) % 17 end

local n = tonumber(arg[1] or 5000000)
local a, b, c = va, vb, vc
local s = 0
for i = 0, n - 1 do
  s = s + a(i) + b(i) - c(i)
end
print(s)
