-- 12 short words in an array; n steps build a line of 2 to 5 of them, each
-- followed by a comma, by appending to one local, and measure it. Prints the
-- sum of the lengths.
local n = tonumber(arg[1] or 3000000)
local words = {}
for i = 0, 11 do words[i + 1] = "w" .. tostring(i * 7) end
local total = 0
for i = 0, n - 1 do
  local line = ""
  for j = 0, i % 4 + 1 do
    line = line .. words[(i + j) % 12 + 1]
    line = line .. ","
  end
  total = total + #line
end
print(string.format("%d", total))
