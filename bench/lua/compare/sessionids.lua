-- n steps; step i opens session 5i with i mod 1000, then closes session 5j
-- early, j = i - 1 - (s mod 2000) with s drawn as in handleset, and session
-- 5 (i - 2000), which expires, each where it is still open (removed, its
-- value added to the total). Prints the total times 8 plus the count left.
local n = tonumber(arg[1] or 2000000)
local d = {}
local total = 0
local s = 1
local function closeIfOpen(key)
  if key >= 0 and d[key] ~= nil then
    local removed = d[key]
    d[key] = nil
    total = total + removed
  end
end
for i = 0, n - 1 do
  d[i * 5] = i % 1000
  s = (s * 1103515245 + 12345) % 2147483648
  closeIfOpen((i - 1 - s % 2000) * 5)
  closeIfOpen((i - 2000) * 5)
end
local count = 0
for _ in pairs(d) do count = count + 1 end
print(string.format("%d", total * 8 + count))
