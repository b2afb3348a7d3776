-- Stock levels of 5000 items keyed by code k * 3; n orders for code
-- (i * 104729 mod 7500) * 2, of which about a third name a stocked item:
-- contains, then the level read and written back less one while it is above
-- zero. Prints the levels summed, times 1000, plus the orders filled modulo
-- 1000.
local n = tonumber(arg[1] or 30000000)
local stock = {}
for k = 0, 4999 do stock[k * 3] = 1000000 end
local filled = 0
for i = 0, n - 1 do
  local code = (i * 104729) % 7500 * 2
  if stock[code] ~= nil then
    local level = stock[code]
    if level > 0 then
      stock[code] = level - 1
      filled = filled + 1
    end
  end
end
local total = 0
for k = 0, 4999 do total = total + stock[k * 3] end
print(string.format("%d", total * 1000 + filled % 1000))
