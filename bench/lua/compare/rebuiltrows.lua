-- 8 rounds, each appending the floats i * 0.5 + r for i = 0 .. n-1 to a
-- fresh table, then summing its elements (every one a multiple of 0.5 and
-- the sums below 2^53, so both sides sum exactly). Prints the sum over the
-- rounds. The table is indexed from 1, the other side's array from 0.
local n = tonumber(arg[1] or 500000)
local total = 0.0
for r = 0, 7 do
  local a = {}
  for i = 0, n - 1 do a[i + 1] = i * 0.5 + r end
  for i = 1, n do total = total + a[i] end
end
print(string.format("%.9f", total))
