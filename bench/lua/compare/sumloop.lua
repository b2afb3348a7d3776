local function sum(n) local s = 0 for i = 1, n do s = s + i end return s end
print(string.format("%d", sum(tonumber(arg[1] or 100000000))))  -- LuaJIT numbers are doubles
