-- The Lua side of bench/compare-lua-dict.sh; the same work as
-- bench/dict_bench.cpp. Usage: lua5.4 dict.lua int|string <n> <rounds>
local kind, n, rounds = arg[1], tonumber(arg[2]), tonumber(arg[3])
local d = {}
local sum
if kind == "int" then
    for i = 0, n - 1 do d[i * 7919] = i end
    sum = d[(n - 1) * 7919]
    for _ = 1, rounds do
        for i = 0, n - 1 do sum = sum + d[i * 7919] end
    end
else
    local keys = {}
    for i = 0, n - 1 do keys[i + 1] = "k" .. i end
    for i = 0, n - 1 do d[keys[i + 1]] = i end
    sum = d[keys[n]]
    for _ = 1, rounds do
        for i = 0, n - 1 do sum = sum + d[keys[i + 1]] end
    end
end
print(sum)
