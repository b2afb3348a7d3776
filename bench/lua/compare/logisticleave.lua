-- n rates r_j = 4 + (j mod 97 + 1) 1e-8 kept in a table, each read back and
-- iterated x = r x (1 - x) from x = 0.3 + (j mod 11) / 100 until x leaves
-- [0, 1], at most 1000000 steps each. Prints the steps of all.
local n = tonumber(arg[1] or 2000)
local rates = {}
for j = 0, n - 1 do rates[j + 1] = (j % 97 + 1) * 1e-8 + 4.0 end
local total, limit = 0, 1000000
for j = 0, n - 1 do
  local r, x = rates[j + 1], (j % 11) * 0.01 + 0.3
  local s = 0
  while s < limit do
    if x < 0.0 then break end
    if x > 1.0 then break end
    x = r * x * (1.0 - x)
    s = s + 1
  end
  total = total + s
end
print(total)
