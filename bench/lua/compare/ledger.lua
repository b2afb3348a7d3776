-- 200 accounts (records holding a balance) in a table keyed by name, and
-- 1,000 transfers (records: from, to, amount) in a table indexed from 0; n
-- rounds of applying every transfer, each reading the transfer, its names
-- and both accounts into locals. Prints the sum of each account's balance
-- times its number plus one.
local n = tonumber(arg[1] or 10000)
local count, transferCount = 200, 1000
local names, accounts, transfers = {}, {}, {}
for i = 0, count - 1 do names[i] = "acct-" .. i end
for i = 0, count - 1 do accounts[names[i]] = {balance = 1000} end
for i = 0, transferCount - 1 do
  transfers[i] = {from = names[(i * 7) % count], to = names[(i * 13 + 5) % count], amount = i % 50}
end
for _ = 1, n do
  for i = 0, transferCount - 1 do
    local t = transfers[i]
    local name = t.from
    local account = accounts[name]
    account.balance = account.balance - t.amount
    name = t.to
    account = accounts[name]
    account.balance = account.balance + t.amount
  end
end
local sum = 0
for i = 0, count - 1 do sum = sum + accounts[names[i]].balance * (i + 1) end
print(string.format("%d", sum))
