-- 30 labels ("l" and a number below 97) in an array; n steps pad a label
-- with dots to a width of 6 to 9 in pad(label, width), which appends a dot
-- while the text is narrower and returns its length. Prints the sum of the
-- padded widths.
local n = tonumber(arg[1] or 5000000)
local labels = {}
for i = 0, 29 do labels[i + 1] = "l" .. tostring(i * 13 % 97) end
local function pad(text, width)
  while #text < width do text = text .. "." end
  return #text
end
local total = 0
for i = 0, n - 1 do
  total = total + pad(labels[i % 30 + 1], (i & 3) + 6)
end
print(string.format("%d", total))
