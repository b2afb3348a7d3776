-- Payments between 1000 accounts, records (balance, moves) in a table keyed by
-- account number (0, 10, 20, ...); n transfers of i mod 50 + 1 between
-- accounts picked by multiplying hashes, each made only where the paying
-- account holds enough, both records held in locals and written through.
-- Prints the balances weighted by position plus the moves.
local n = tonumber(arg[1] or 30000000)
local accounts = {}
for k = 0, 999 do
  accounts[k * 10] = {balance = 1000, moves = 0}
end
for i = 0, n - 1 do
  local from = (i * 7919) % 1000 * 10
  local to = (i * 104729 + 1) % 1000 * 10
  local amount = i % 50 + 1
  local a = accounts[from]
  local b = accounts[to]
  if a.balance >= amount then
    a.balance = a.balance - amount
    b.balance = b.balance + amount
    a.moves = a.moves + 1
    b.moves = b.moves + 1
  end
end
local total = 0
for k = 0, 999 do
  local a = accounts[k * 10]
  total = total + a.balance * (k + 1) + a.moves
end
print(string.format("%d", total))
