-- n visits of page id (i * 104729 mod 3001) * 7, each counted. Prints the
-- counts weighted by k mod 10, times 1000, plus the number of pages.
local function visits(n)
    local seen, pages = {}, 0
    for i = 0, n - 1 do
        local id = i * 104729 % 3001 * 7
        if seen[id] ~= nil then
            seen[id] = seen[id] + 1
        else
            seen[id] = 1
            pages = pages + 1
        end
    end
    local total = 0
    for k = 0, 3000 do total = seen[k * 7] * (k % 10) + total end
    return total * 1000 + pages
end
print(string.format("%d", visits(tonumber(arg[1] or 20000000))))
