-- m rounds of a helper that steps x by x = (75x + 74) mod 65537 a hundred
-- times, tallying x mod 97 in the table it is given, and answers x. Prints
-- the tallies weighted by their keys, times 1000, plus the last x mod 1000.
local function bump(counts, n, x)
    for _ = 1, n do
        x = (x * 75 + 74) % 65537
        local k = x % 97
        if counts[k] ~= nil then counts[k] = counts[k] + 1 else counts[k] = 1 end
    end
    return x
end
local m = tonumber(arg[1] or 100000)
local counts = {}
local x = 7
for _ = 1, m do x = bump(counts, 100, x) end
local total = 0
for k = 0, 96 do
    if counts[k] ~= nil then total = total + counts[k] * k end
end
print(string.format("%d", total * 1000 + x % 1000))
