-- For each start below n, x = start, then x = (x * x + 1) mod 1009 until x
-- repeats, the values met kept in a new set. Prints the steps summed.
local function cycles(n)
    local total = 0
    for start = 0, n - 1 do
        local seen = {}
        local x = start
        while seen[x] == nil do
            seen[x] = true
            x = (x * x + 1) % 1009
            total = total + 1
        end
    end
    return total
end
print(string.format("%d", cycles(tonumber(arg[1] or 100000))))
