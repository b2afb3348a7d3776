-- Short strings "item<i>" by the join operator, summing their lengths.
local n = tonumber(arg[1] or 2000000)
local total = 0
for i = 0, n - 1 do local s = "item" .. i total = total + #s end
print(total)
