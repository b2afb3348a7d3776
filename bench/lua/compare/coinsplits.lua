-- The best of keeping a coin n or splitting it into n / 2, n / 3 and n / 4
-- (each split again where that gives more), for the coins k * 1000003,
-- k = 1 .. m, by a recursion that keeps each result of n of 12 and more in
-- a table passed down. Halving by floor division of a Float, as LuaJIT has
-- no integer operators (exact below 2^53).
local floor = math.floor
local function best(n, memo)
    if n < 12 then return n end
    if memo[n] ~= nil then return memo[n] end
    local r = best(floor(n / 2), memo) + best(floor(n / 3), memo) + best(floor(n / 4), memo)
    if r < n then r = n end
    memo[n] = r
    return r
end
local m = tonumber(arg[1] or 20000)
local memo = {}
local total = 0
for k = 1, m do total = total + best(k * 1000003, memo) end
print(string.format("%d", total))
