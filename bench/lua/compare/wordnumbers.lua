-- 500 words ("w<k * 7>") numbered in a table, and a text of 2000 of them
-- (word k * 13 mod 500) in an array; n rounds of summing the numbers of the
-- text's words, each looked up by the word the array holds (ids[words[k]]).
-- Prints the sums added up.
local n = tonumber(arg[1] or 10000)
local wordCount, textLength = 500, 2000
local ids = {}
for k = 0, wordCount - 1 do ids["w" .. (k * 7)] = k end
local words = {}
for k = 0, textLength - 1 do words[k] = "w" .. (k * 13 % wordCount * 7) end
local total = 0
for _ = 1, n do
  for k = 0, textLength - 1 do total = total + ids[words[k]] end
end
print(string.format("%d", total))
