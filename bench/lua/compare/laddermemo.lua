-- A memo filled bottom-up: memo[0] = 1 and memo[i] = (memo[i - 1] +
-- memo[i >> 1] + memo[i >> 2]) mod 1000000007 for i = 1 .. n - 1.
-- Prints memo[n - 1].
local n = tonumber(arg[1] or 1000000)
local memo = {[0] = 1}
for i = 1, n - 1 do
  memo[i] = (memo[i - 1] + memo[i >> 1] + memo[i >> 2]) % 1000000007
end
print(string.format("%d", memo[n - 1]))
