-- n steps in rounds of 6000; in round r, step k (k below 3000) stores
-- (k + r) mod 1000 under the id (17 r + 7919 k) mod 100003, and steps 3000 to
-- 5999 remove those ids again, the newest first, adding the values removed
-- to the total, so that every round ends with the table empty. Prints the
-- total times 8 plus the count left.
local n = tonumber(arg[1] or 2000000)
local d = {}
local total = 0
local r = 0
for i = 0, n - 1 do
  local k = i % 6000
  if k < 3000 then
    d[(r * 17 + k * 7919) % 100003] = (k + r) % 1000
  else
    local key = (r * 17 + (5999 - k) * 7919) % 100003
    local removed = d[key]
    d[key] = nil
    total = total + removed
    if k == 5999 then r = r + 1 end
  end
end
local count = 0
for _ in pairs(d) do count = count + 1 end
print(string.format("%d", total * 8 + count))
