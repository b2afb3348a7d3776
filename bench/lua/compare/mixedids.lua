-- A table of m small ids 1 .. m and m large ones, i * 2654435761 mod
-- 4294967311 times 4096 (up to 2^44, scattered), inserted in turn, each
-- holding i; then each id of both kinds read back and a large one beside
-- each looked for. Prints the values read plus the number of ids found
-- beside. The products stay below 2^53, exact as LuaJIT's Floats.
local m = tonumber(arg[1] or 500000)
local ids = {}
for i = 1, m do
    ids[i] = i
    ids[i * 2654435761 % 4294967311 * 4096] = i
end
local total = 0
for i = 1, m do
    local large = i * 2654435761 % 4294967311 * 4096
    if ids[i] ~= nil then total = total + ids[i] end
    if ids[large] ~= nil then total = total + ids[large] end
    if ids[large + 1] ~= nil then total = total + 1 end
end
print(string.format("%d", total))
