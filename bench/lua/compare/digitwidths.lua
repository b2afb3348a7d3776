-- n steps write the step's number below 1000 as a text and pass it with the
-- step's low bits to width(label, pad), which returns the text's length, plus
-- pad where the text is shorter than 3. Prints the sum of the widths.
local n = tonumber(arg[1] or 10000000)
local function width(label, pad)
  local w = #label
  if w < 3 then w = w + pad end
  return w
end
local total = 0
for i = 0, n - 1 do
  total = total + width(tostring(i % 1000), i % 4)
end
print(string.format("%d", total))
