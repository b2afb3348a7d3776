-- 512 entries under the texts "node0" to "node511", all 1; then n steps,
-- step i setting the entry of name a = "node(37 i mod 512)" to (its value +
-- the entry of "node(101 i mod 512)") mod 10007. Prints each entry times
-- (k mod 3 + 1), summed.
local n = tonumber(arg[1] or 5000000)
local m = 512
local d = {}
local names = {}
for k = 0, m - 1 do
  names[k] = "node" .. k
  d[names[k]] = 1
end
for i = 0, n - 1 do
  local a = names[(i * 37) % m]
  d[a] = (d[a] + d[names[(i * 101) % m]]) % 10007
end
local total = 0
for k = 0, m - 1 do total = total + d[names[k]] * (k % 3 + 1) end
print(string.format("%d", total))
