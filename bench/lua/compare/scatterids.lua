-- n ids (i * 2654435761) mod 2^32, spread over 32 bits, stored with value
-- i; every third (i mod 3 = 0) removed; then every id looked for again, the
-- values of those still there summed. Prints the sum.
local n = tonumber(arg[1] or 1000000)
local d = {}
for i = 0, n - 1 do d[(i * 2654435761) % 4294967296] = i end
for i = 0, n - 1, 3 do d[(i * 2654435761) % 4294967296] = nil end
local sum = 0
for i = 0, n - 1 do
  local v = d[(i * 2654435761) % 4294967296]
  if v ~= nil then sum = sum + v end
end
print(string.format("%d", sum))
