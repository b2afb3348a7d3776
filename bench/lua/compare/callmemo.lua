-- ways(20 + q mod 40) summed for q below m, where ways(n) counts the ways to
-- climb n stairs in steps of 1, 2 or 3 (mod 1000000007) by a recursion that
-- keeps each result in a table each call of ways makes afresh (keys 1 .. n,
-- met in that order).
local function climb(k, memo)
    if k < 0 then return 0 end
    if k == 0 then return 1 end
    local known = memo[k]
    if known ~= nil then return known end
    local r = (climb(k - 1, memo) + climb(k - 2, memo) + climb(k - 3, memo)) % 1000000007
    memo[k] = r
    return r
end
local function ways(n) return climb(n, {}) end
local m = tonumber(arg[1] or 100000)
local total = 0
for q = 0, m - 1 do total = total + ways(20 + q % 40) end
print(string.format("%d", total))
