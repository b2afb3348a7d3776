-- 40 tags ("t" and a number below 97) in an array; n steps pass a tag and
-- the step's low bits to weight(tag, k), which returns 5 plus k for the tag
-- "t26" and the tag's length plus k for any other. Prints the sum of the
-- weights.
local n = tonumber(arg[1] or 20000000)
local tags = {}
for i = 0, 39 do tags[i + 1] = "t" .. tostring(i * 13 % 97) end
local function weight(tag, k)
  if tag == "t26" then return 5 + k end
  return #tag + k
end
local total = 0
for i = 0, n - 1 do
  total = total + weight(tags[i % 40 + 1], i % 4)
end
print(string.format("%d", total))
