-- An array of eight costs (5k + 1) and a record of settings (step 7,
-- modulus 1009); step i adds max(costs[i mod 8], 9) and |i * step| mod
-- modulus, each through a short function, to the total, kept below
-- 1000003. Prints the total plus the digits of n.
local n = tonumber(arg[1] or 5000000)
local function pick(costs, i) return math.max(costs[i % 8 + 1], 9) end
local function weigh(cfg, i) return math.abs(i * cfg.step) % cfg.modulus end
local costs = {}
for k = 0, 7 do costs[k + 1] = k * 5 + 1 end
local cfg = {step = 7, modulus = 1009}
local total = 0
for i = 0, n - 1 do
  total = (total + pick(costs, i) + weigh(cfg, i)) % 1000003
end
print(string.format("%d", total + #tostring(n)))
