-- Ten rounds of the sieve of Eratosthenes over flags[0 .. n], a table of
-- booleans set again each round. Prints the primes counted in all.
local n = tonumber(arg[1] or 2000000)
local size = n + 1
local flags = {}
for i = 0, size - 1 do flags[i] = true end
local total = 0
for _ = 1, 10 do
  for i = 0, size - 1 do flags[i] = true end
  flags[0] = false
  flags[1] = false
  local i = 2
  while i * i <= n do
    if flags[i] then
      local j = i * i
      while j <= n do
        flags[j] = false
        j = j + i
      end
    end
    i = i + 1
  end
  for k = 0, size - 1 do
    if flags[k] then total = total + 1 end
  end
end
print(string.format("%d", total))
