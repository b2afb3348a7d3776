-- The Lua side of bench/compare-lua-dict.sh; the same work and the same keys
-- as bench/dict_bench.cpp: spread Int keys computed where they are used, the
-- other kinds made once before the timed work.
-- Usage: lua5.4 dict.lua int|int-random|string|string-long <n> <rounds>
local kind, n, rounds = arg[1], tonumber(arg[2]), tonumber(arg[3])
local d = {}
local sum
if kind == "int" then
    for i = 0, n - 1 do d[i * 7919] = i end
    sum = d[(n - 1) * 7919]
    for _ = 1, rounds do
        for i = 0, n - 1 do sum = sum + d[i * 7919] end
    end
    print(string.format("%d %d", sum, (n - 1) * 7919))
    return
end
local keys = {}
if kind == "int-random" then
    -- The top 62 bits of a 64-bit linear congruential generator's states.
    local state = 1
    for i = 1, n do
        state = state * 6364136223846793005 + 1442695040888963407
        keys[i] = (state >> 2) & 0x3FFFFFFFFFFFFFFF
    end
elseif kind == "string" then
    for i = 0, n - 1 do keys[i + 1] = "k" .. i end
elseif kind == "string-long" then
    local prefixes = {}
    for k = 0, 20 do prefixes[k] = "level.entity" .. string.sub("abcdefghijklmnopqrst", 1, k) end
    for i = 0, n - 1 do keys[i + 1] = prefixes[i % 21] .. (10000000 + i) end
else
    error("usage: dict.lua int|int-random|string|string-long <n> <rounds>")
end
for i = 0, n - 1 do d[keys[i + 1]] = i end
sum = d[keys[n]]
for _ = 1, rounds do
    for i = 0, n - 1 do sum = sum + d[keys[i + 1]] end
end
print(string.format("%d %s", sum, keys[n]))
