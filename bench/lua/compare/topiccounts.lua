-- 200 topics "topic/<k>" made once, then n mentions of topic
-- (i * 7919 mod 200), each counted. Prints the counts weighted by k, times
-- 1000, plus the number of topics.
local function tally(n)
    local topics = {}
    for k = 0, 199 do topics[k] = "topic/" .. tostring(k) end
    local counts, distinct = {}, 0
    for i = 0, n - 1 do
        local topic = topics[i * 7919 % 200]
        if counts[topic] ~= nil then
            counts[topic] = counts[topic] + 1
        else
            counts[topic] = 1
            distinct = distinct + 1
        end
    end
    local total = 0
    for k = 0, 199 do total = counts[topics[k]] * k + total end
    return total * 1000 + distinct
end
print(string.format("%d", tally(tonumber(arg[1] or 20000000))))
