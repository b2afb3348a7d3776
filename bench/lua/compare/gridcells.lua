-- n frames of 48 particles, particle p at x = (97p + 13f(p mod 7 + 1)) mod
-- 2048 and y = (61p + 11f(p mod 5 + 1)) mod 2048 in frame f, each in the grid
-- cell (y // 64) * 1000 + x // 64. Each frame counts its particles by cell in
-- a new table. Prints the squares of the counts summed over the frames (each
-- count raised from k adds 2k + 1). Floor division of a Float, as LuaJIT has
-- no integer operators (exact below 2^53).
local floor = math.floor
local function frames(n)
    local total = 0
    for f = 0, n - 1 do
        local counts = {}
        for p = 0, 47 do
            local x = (p * 97 + f * 13 * (p % 7 + 1)) % 2048
            local y = (p * 61 + f * 11 * (p % 5 + 1)) % 2048
            local cell = floor(y / 64) * 1000 + floor(x / 64)
            local old = counts[cell]
            if old ~= nil then
                total = total + 2 * old + 1
                counts[cell] = old + 1
            else
                total = total + 1
                counts[cell] = 1
            end
        end
    end
    return total
end
print(string.format("%d", frames(tonumber(arg[1] or 100000))))
