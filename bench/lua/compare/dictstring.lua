local n = tonumber(arg[1] or 500000)
local d = {}
for i = 0, n - 1 do d["k" .. i] = i end
local sum = 0
for i = 0, n - 1 do sum = sum + d["k" .. i] end
print(string.format("%d", sum))
