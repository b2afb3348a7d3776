-- Keys i * 7, so both sides hash rather than fill an array.
local n = tonumber(arg[1] or 1000000)
local d = {}
for i = 0, n - 1 do d[i * 7] = i end
local sum = 0
for i = 0, n - 1 do sum = sum + d[i * 7] end
print(string.format("%d", sum))
