-- 997 words "w<j>" (j below 997) in an array, each a counter at 0; then n
-- steps, step i adding 2 (i mod 3) to the counter of word 31 i mod 997.
-- Prints each word's counter times (j mod 5 + 1), summed.
local n = tonumber(arg[1] or 2000000)
local m = 997
local h = {}
local words = {}
for j = 0, m - 1 do
  local w = "w" .. tostring(j)
  words[j] = w
  h[w] = 0
end
for i = 0, n - 1 do
  local w = words[(i * 31) % m]
  h[w] = h[w] + i % 3 * 2
end
local total = 0
for j = 0, m - 1 do total = total + h[words[j]] * (j % 5 + 1) end
print(string.format("%d", total))
