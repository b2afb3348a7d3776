-- 256 records (word, weight) in an array, their words texts of 5 to 7
-- bytes; n steps through them, each reading the record and then its word
-- into locals and adding the word's length times the weight. Prints the sum.
local n = tonumber(arg[1] or 30000000)
local records = {}
for i = 0, 255 do records[i + 1] = {word = "w" .. tostring(i * 37), weight = i % 5} end
local total = 0
for i = 0, n - 1 do
  local record = records[i % 256 + 1]
  local word = record.word
  total = total + #word * record.weight
end
print(string.format("%d", total))
