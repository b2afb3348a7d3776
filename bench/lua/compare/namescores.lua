-- 50 records (name, rank) in an array; n steps pass a record's name and the
-- step's low bits to score(name, k), which returns the name's length times k
-- plus the length. Prints the sum of the scores.
local n = tonumber(arg[1] or 20000000)
local people = {}
for i = 0, 49 do people[i + 1] = {name = "name-" .. tostring(i * 7), rank = i} end
local function score(name, k)
  return #name * k + #name
end
local total = 0
for i = 0, n - 1 do
  total = total + score(people[i % 50 + 1].name, i % 8)
end
print(string.format("%d", total))
