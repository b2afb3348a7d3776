-- xs = {0 .. 5}; step i adds band(i mod 100 - 50, 0, 30) (x held within
-- [lo, hi]) and depth(xs, i) = #xs + |i mod 7 - 3|, each through a short
-- function, to the total, kept below 1000003. Prints the total.
local n = tonumber(arg[1] or 5000000)
local function band(x, lo, hi) return math.min(math.max(x, lo), hi) end
local function depth(xs, i) return #xs + math.abs(i % 7 - 3) end
local xs = {}
for k = 0, 5 do xs[k + 1] = k end
local total = 0
for i = 0, n - 1 do
  total = (total + band(i % 100 - 50, 0, 30) + depth(xs, i)) % 1000003
end
print(string.format("%d", total))
