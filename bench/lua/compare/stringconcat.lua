-- The same strings through function calls, as the script side makes them.
local concat, fromInt, len = function(a, b) return a .. b end, tostring, string.len
local n = tonumber(arg[1] or 2000000)
local total = 0
for i = 0, n - 1 do local s = concat("item", fromInt(i)) total = total + len(s) end
print(total)
