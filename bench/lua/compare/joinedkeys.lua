-- 4000 stock counts in a table keyed by strings of 26 to 32 bytes joined from
-- parts ("warehouse-<k mod 13>/shelf-<k>/<tag>", k from 1000), then n rounds
-- of joining every key again and looking it up. Prints the sum of the counts
-- found.
local n = tonumber(arg[1] or 500)
local tags = {[0] = "qty", "price", "weight", "supplier"}
local d = {}
for k = 1000, 4999 do
  d["warehouse-" .. (k % 13) .. "/shelf-" .. k .. "/" .. tags[k % 4]] = k * 7 % 1000
end
local total = 0
for _ = 1, n do
  for k = 1000, 4999 do
    total = total + d["warehouse-" .. (k % 13) .. "/shelf-" .. k .. "/" .. tags[k % 4]]
  end
end
print(string.format("%d", total))
