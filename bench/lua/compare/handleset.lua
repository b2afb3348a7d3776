-- n steps; step i draws a handle, the state of a linear congruential
-- generator (s = (s * 1103515245 + 12345) mod 2^31, from s = 1) mod 50021,
-- times 8; where the table holds it, it is closed (removed, its value added
-- to the total), else opened with i mod 1000. Prints the total times 8 plus
-- the count left.
local n = tonumber(arg[1] or 2000000)
local d = {}
local total = 0
local s = 1
for i = 0, n - 1 do
  s = (s * 1103515245 + 12345) % 2147483648
  local key = (s % 50021) * 8
  if d[key] ~= nil then
    local removed = d[key]
    d[key] = nil
    total = total + removed
  else
    d[key] = i % 1000
  end
end
local count = 0
for _ in pairs(d) do count = count + 1 end
print(string.format("%d", total * 8 + count))
