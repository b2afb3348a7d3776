-- 100 texts of 2 to 102 bytes in an array; n steps read one into a local,
-- measure it, keep the widest and sum the widths. Prints sum * 100 + widest.
local n = tonumber(arg[1] or 30000000)
local texts = {}
for i = 0, 99 do
  local text = "t"
  for _ = 0, i - 1 do text = text .. "x" end
  texts[i + 1] = text .. tostring(i * 3 % 40)
end
local widest, total = 0, 0
for i = 0, n - 1 do
  local text = texts[i % 100 + 1]
  local width = #text
  if width > widest then widest = width end
  total = total + width
end
print(string.format("%d", total * 100 + widest))
