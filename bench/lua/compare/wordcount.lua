-- Word counts: n words (fresh texts of 15 to 17 bytes, 200 distinct) in a
-- table indexed from 0, counted five times over into a table keyed by word.
-- Prints the sum of each word's count times its number plus one.
local n = tonumber(arg[1] or 1000000)
local words = {}
for i = 0, n - 1 do words[i] = "a-longer-word-" .. (i * 7919 % 200) end
local counts = {}
for k = 0, 199 do counts["a-longer-word-" .. k] = 0 end
for _ = 1, 5 do
  for i = 0, n - 1 do
    local word = words[i]
    counts[word] = counts[word] + 1
  end
end
local sum = 0
for k = 0, 199 do sum = sum + counts["a-longer-word-" .. k] * (k + 1) end
print(string.format("%d", sum))
