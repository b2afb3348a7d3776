-- A price list of 1000 Floats keyed by item number (spaced 37 apart),
-- valued n times at one and a half times each price.
local function value(n)
    local prices = {}
    for i = 0, 999 do prices[i * 37] = (i % 50) * 0.5 + 0.25 end
    local total = 0.0
    for _ = 0, n - 1 do
        for i = 0, 999 do total = total + prices[i * 37] * 1.5 end
    end
    return total
end
print(string.format("%d", math.floor(value(tonumber(arg[1] or 20000)))))
