-- A table of 500 texts keyed by slot, filled over and over: n steps store
-- "fizz" at slot (i * 7) % 500 where i is a multiple of 3, else "buzz!".
-- Prints the lengths of the texts it holds summed, plus their count times
-- 1000.
local n = tonumber(arg[1] or 20000000)
local slots = {}
for i = 0, n - 1 do
  local k = (i * 7) % 500
  if i % 3 == 0 then slots[k] = "fizz" else slots[k] = "buzz!" end
end
local total, count = 0, 0
for k = 0, 499 do
  local t = slots[k]
  if t ~= nil then
    total = total + #t
    count = count + 1
  end
end
print(string.format("%d", total + count * 1000))
