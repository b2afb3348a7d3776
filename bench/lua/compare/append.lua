local n = tonumber(arg[1] or 100000)
local s = ""
for _ = 1, n do s = s .. "x" end
print(#s)
