-- Collatz chain lengths of 1 .. n, each walk ending early at a start already
-- measured, whose length a table keyed by start keeps. Halving by floor
-- division of a Float, as LuaJIT has no integer operators (exact below 2^53).
local function chains(n)
    local memo = {}
    local total = 0
    for i = 1, n do
        local x, c = i, 0
        while x ~= 1 do
            if memo[x] ~= nil then
                c = c + memo[x]
                break
            end
            if x % 2 == 0 then x = math.floor(x / 2) else x = x * 3 + 1 end
            c = c + 1
        end
        memo[i] = c
        total = total + c
    end
    return total
end
print(string.format("%d", chains(tonumber(arg[1] or 1000000))))
