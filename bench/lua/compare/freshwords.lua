-- 300 words "word<k>" made once; n / 1000 batches, each a new set taking
-- 1000 words, word (b * 31 + j * 7919) mod 300 for batch b and step j,
-- counting the words new to the set. Prints the count.
local function fresh(n)
    local words = {}
    for k = 0, 299 do words[k] = "word" .. tostring(k) end
    local count = 0
    for b = 0, math.floor(n / 1000) - 1 do
        local seen = {}
        for j = 0, 999 do
            local w = words[(b * 31 + j * 7919) % 300]
            if seen[w] == nil then
                seen[w] = true
                count = count + 1
            end
        end
    end
    return count
end
print(string.format("%d", fresh(tonumber(arg[1] or 5000000))))
