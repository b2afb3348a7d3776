-- n words "w<k>" for k = i * 7919 mod 5000 tallied in a table, then every
-- word of the 5000 looked up again.
local function tally(n)
    local counts = {}
    local distinct = 0
    for i = 0, n - 1 do
        local word = "w" .. tostring(i * 7919 % 5000)
        if counts[word] ~= nil then
            counts[word] = counts[word] + 1
        else
            counts[word] = 1
            distinct = distinct + 1
        end
    end
    local total = 0
    for i = 0, 4999 do
        local v = counts["w" .. tostring(i)]
        if v ~= nil then total = v * i + total end
    end
    return total * 10000 + distinct
end
print(string.format("%d", tally(tonumber(arg[1] or 2000000))))
