-- 3000 records (score) keyed by id k * 5 (ids up to 14995), n lookups of id
-- (i * 7919 mod 3000) * 5, each record read into a local and its score
-- added. Prints the sum.
local n = tonumber(arg[1] or 30000000)
local records = {}
for k = 0, 2999 do records[k * 5] = {score = k % 13} end
local sum = 0
for i = 0, n - 1 do
  local record = records[(i * 7919) % 3000 * 5]
  sum = sum + record.score
end
print(string.format("%d", sum))
