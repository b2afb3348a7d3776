-- Ten rounds of a sieve over the odd numbers below 2m (flag i stands for
-- 2i + 1, an array of booleans set again each round), each prime's multiples
-- struck by strike(flags, from, step, limit). Prints the primes counted in
-- all rounds, 2 among them. Arrays are indexed from 0, as on the other side.
local function strike(flags, from, step, limit)
  while from < limit do
    flags[from] = false
    from = from + step
  end
end

local m = tonumber(arg[1] or 1000000)
local flags = {}
for i = 0, m - 1 do flags[i] = true end
local total = 0
for _ = 1, 10 do
  for i = 0, m - 1 do flags[i] = true end
  flags[0] = false
  local i = 1
  while true do
    local from = 2 * i * (i + 1)
    if from >= m then break end
    if flags[i] then strike(flags, from, 2 * i + 1, m) end
    i = i + 1
  end
  total = total + 1
  for k = 0, m - 1 do
    if flags[k] then total = total + 1 end
  end
end
print(string.format("%d", total))
