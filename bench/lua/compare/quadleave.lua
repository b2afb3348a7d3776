-- n real orbits x = x^2 + c with c = -2 - (j mod 97 + 1) 4e-8 from
-- x = (j mod 11) / 10 - 0.5 until x passes 2, at most 1000000 steps each.
-- Prints the steps of all.
local n = tonumber(arg[1] or 4000)
local total, limit = 0, 1000000
for j = 0, n - 1 do
  local c = -2.0 - (j % 97 + 1) * 4e-8
  local x = (j % 11) * 0.1 - 0.5
  local s = 0
  while s < limit do
    if x > 2.0 then break end
    x = x * x + c
    s = s + 1
  end
  total = total + s
end
print(total)
