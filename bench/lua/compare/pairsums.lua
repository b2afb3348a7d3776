-- The pairs among v_i = i * 7919 mod 10007 that sum to 10007, counted
-- against a table of how often each value came before.
local function pairs(n)
    local seen = {}
    local count, distinct = 0, 0
    for i = 0, n - 1 do
        local v = i * 7919 % 10007
        local want = 10007 - v
        if seen[want] ~= nil then count = count + seen[want] end
        if seen[v] ~= nil then
            seen[v] = seen[v] + 1
        else
            seen[v] = 1
            distinct = distinct + 1
        end
    end
    return count * 100000 + distinct
end
print(string.format("%d", pairs(tonumber(arg[1] or 3000000))))
