-- The names of ids 0 to 199 (texts "name-" .. (k * 7) % 50) in a table keyed
-- by id; n lookups of id (i * 17) % 256, ids of 200 and over missing (nil): a
-- name equal to the probe "name-21" counts 1, a missing one 1000. Prints the
-- count.
local n = tonumber(arg[1] or 20000000)
local names = {}
for k = 0, 199 do names[k] = "name-" .. tostring((k * 7) % 50) end
local probe = "name-21"
local total = 0
for i = 0, n - 1 do
  local name = names[(i * 17) % 256]
  if name == probe then
    total = total + 1
  elseif name == nil then
    total = total + 1000
  end
end
print(string.format("%d", total))
