-- Words of a small vocabulary counted in Lua: each word read from a list is
-- counted where the vocabulary holds it, and counted as a miss where not.
-- Prints count k * (k + 1) summed over the vocabulary in order, plus seven
-- times the misses. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local words = {[0] = "red", "green", "blue", "gray", "red", "cyan", "blue", "red", "pink", "green"}
local vocabulary = {"red", "green", "blue", "gray", "cyan"}
local counts = {}
for _, word in ipairs(vocabulary) do counts[word] = 0 end
local misses = 0
for i = 0, n - 1 do
  local word = words[i % 10]
  if counts[word] ~= nil then
    counts[word] = counts[word] + 1
  else
    misses = misses + 1
  end
end
local sum = misses * 7
for k, word in ipairs(vocabulary) do sum = sum + counts[word] * k end
print(string.format("%d", sum))
