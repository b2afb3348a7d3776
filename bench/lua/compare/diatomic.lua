-- Stern's diatomic sequence at k * 131004323 for every k = 1 .. m, summed,
-- each by the recursion s(2n) = s(n), s(2n + 1) = s(n) + s(n + 1) that
-- keeps each result of n of 2 and more in a table passed down. Halving by
-- floor division of a Float, as LuaJIT has no integer operators (exact
-- below 2^53).
local floor = math.floor
local function s(n, memo)
    if n < 2 then return n end
    if memo[n] ~= nil then return memo[n] end
    local h = floor(n / 2)
    local r = s(h, memo)
    if n % 2 == 1 then r = r + s(h + 1, memo) end
    memo[n] = r
    return r
end
local m = tonumber(arg[1] or 20000)
local memo = {}
local total = 0
for k = 1, m do total = total + s(k * 131004323, memo) end
print(string.format("%d", total))
