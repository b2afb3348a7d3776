-- 3000 words (one of 400, "w<k>", each a text of its own, as a reader
-- splits them) counted n times over in a table: a word there counts up by
-- one, a new one starts at one. Prints the sum over the 400 words of
-- count * (k + 1).
local n = tonumber(arg[1] or 3000)
local words = {}
for i = 0, 2999 do words[i] = "w" .. tostring(i * 7919 % 400) end
local counts = {}
for _ = 1, n do
  for i = 0, 2999 do
    local word = words[i]
    if counts[word] ~= nil then
      counts[word] = counts[word] + 1
    else
      counts[word] = 1
    end
  end
end
local sum = 0
for k = 0, 399 do
  local word = "w" .. tostring(k)
  sum = sum + (k + 1) * counts[word]
end
print(string.format("%d", sum))
