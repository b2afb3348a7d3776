-- n balances from 0 growing by b = b rate + d with the deposit raised each
-- step, d = d raise, where rate = 1 + (i mod 50 + 1) 1e-6, raise = 1 +
-- (i mod 7 + 1) 1e-6 and d starts at 1 + i / n, stepped until the balance
-- reaches 10000, at most 1000000 steps each. Prints the steps of all.
local n = tonumber(arg[1] or 2000)
local size, total, limit = n + 0.0, 0, 1000000
for i = 0, n - 1 do
  local rate = (i % 50 + 1) * 1e-6 + 1.0
  local raise = (i % 7 + 1) * 1e-6 + 1.0
  local b, d = 0.0, i / size + 1.0
  local s = 0
  while s < limit do
    if b >= 10000.0 then break end
    b = b * rate + d
    d = d * raise
    s = s + 1
  end
  total = total + s
end
print(total)
