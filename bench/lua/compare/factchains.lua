-- For each start 1 .. n, the steps x -> the sum of the factorials of x's
-- digits until x is a start already measured or a member of the map's loops
-- (in the table from the start with their loop lengths); each start's count
-- kept under it. Digits by floor division of a Float, as LuaJIT has no
-- integer operators (exact below 2^53).
local facts = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880}
local function chains(n)
    local memo = {[1] = 1, [2] = 1, [145] = 1, [40585] = 1, [169] = 3, [363601] = 3, [1454] = 3,
                  [871] = 2, [45361] = 2, [872] = 2, [45362] = 2}
    local total = 0
    for i = 1, n do
        local x, c = i, 0
        while true do
            if memo[x] ~= nil then
                c = c + memo[x]
                break
            end
            local y, s = x, 0
            while y > 0 do
                s = s + facts[y % 10 + 1]
                y = math.floor(y / 10)
            end
            x = s
            c = c + 1
        end
        memo[i] = c
        total = total + c
    end
    return total
end
print(string.format("%d", chains(tonumber(arg[1] or 1000000))))
