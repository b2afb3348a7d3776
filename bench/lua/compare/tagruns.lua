-- n tags "tag-<k>" for k = (i / 3) mod 40 (runs of three), each a text of
-- its own, in a table indexed from 0; counts the tags that differ from the
-- one before and those equal to "tag-7" (made the same way). Prints
-- changes * 100000 + matches.
local n = tonumber(arg[1] or 2000000)
local tags = {}
for i = 0, n - 1 do tags[i] = "tag-" .. tostring(math.floor(i / 3) % 40) end
local probe = "tag-" .. tostring(7)
local changes, matches = 0, 0
for i = 0, n - 1 do
  local tag = tags[i]
  if tag == probe then matches = matches + 1 end
  if i > 0 and tag ~= tags[i - 1] then changes = changes + 1 end
end
print(string.format("%d", changes * 100000 + matches))
