-- A register of records by id that starts with eight legacy ids
-- (900000007 + k * 1000003) and then takes new ids 1 .. n - 1 in turn, each
-- stored with its id mod 1000; then every new id i * 7919 mod n + 1 and
-- every legacy id looked up. Prints the values read summed.
local n = tonumber(arg[1] or 1000000)
local d = {}
for k = 0, 7 do d[900000007 + k * 1000003] = k end
for i = 1, n - 1 do d[i] = i % 1000 end
local sum = 0
for i = 0, n - 1 do
    local v = d[(i * 7919) % n + 1]
    if v ~= nil then sum = sum + v end
end
for k = 0, 7 do
    local v = d[900000007 + k * 1000003]
    if v ~= nil then sum = sum + v end
end
print(string.format("%d", sum))
