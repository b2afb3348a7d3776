-- n values x = i * 31 mod 1000 tallied into 64 buckets, records (count,
-- sum, mean) in an array, each bucket read into a local and its fields
-- stepped through it. Prints the sum over buckets of count * bucket + sum +
-- mean.
local n = tonumber(arg[1] or 20000000)
local buckets = {}
for k = 0, 63 do buckets[k + 1] = {count = 0, sum = 0, mean = 0.0} end
for i = 0, n - 1 do
  local x = (i * 31) % 1000
  local k = x % 64
  local share = x * 0.001
  local bucket = buckets[k + 1]
  bucket.count = bucket.count + 1
  bucket.sum = bucket.sum + x
  bucket.mean = bucket.mean + share
end
local total = 0.0
for k = 0, 63 do
  local bucket = buckets[k + 1]
  total = (bucket.count * k + bucket.sum) + bucket.mean + total
end
print(string.format("%.9f", total))
