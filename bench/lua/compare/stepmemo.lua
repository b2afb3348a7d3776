-- The Collatz chain length of every start 1 .. m, summed, each by a
-- recursion that keeps the length of every value it meets in a table passed
-- down. Halving by floor division of a Float, as LuaJIT has no integer
-- operators (exact below 2^53).
local floor = math.floor
local function steps(n, memo)
    if n == 1 then return 0 end
    if memo[n] ~= nil then return memo[n] end
    local r
    if n % 2 == 0 then r = steps(floor(n / 2), memo) + 1 else r = steps(n * 3 + 1, memo) + 1 end
    memo[n] = r
    return r
end
local m = tonumber(arg[1] or 300000)
local memo = {}
local total = 0
for i = 1, m do total = total + steps(i, memo) end
print(string.format("%d", total))
