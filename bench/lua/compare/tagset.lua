-- A set of 400 tags, "tag/<k>/v" (7 to 9 bytes) for even k and
-- "category/item-<k>/v" (17 to 19) for odd, and 3000 queries naming tags
-- below 800 (each a text of its own), asked n times over. Prints how many
-- answers were yes.
local n = tonumber(arg[1] or 3000)
local stems = {"tag/", "category/item-"}
local function tag(k) return stems[k % 2 + 1] .. k .. "/v" end
local tags, queries = {}, {}
for k = 0, 399 do tags[tag(k)] = true end
for i = 0, 2999 do queries[i] = tag((i * 7919) % 800) end
local found = 0
for _ = 1, n do
  for i = 0, 2999 do
    if tags[queries[i]] ~= nil then found = found + 1 end
  end
end
print(string.format("%d", found))
