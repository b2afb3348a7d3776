-- n records (label, id) as a roster makes them: label "<first> <last>" for
-- first = firsts[i mod 7] and last = lasts[i mod 5], each a text of its own
-- (two sums), id i. Counts the records whose label equals "cyd kemp" and
-- sums their ids. Prints count * 10^11 + sum.
local n = tonumber(arg[1] or 1000000)
local firsts = {"ada", "brook", "cyd", "dell", "emry", "fenn", "gale"}
local lasts = {"hart", "isle", "joss", "kemp", "lund"}
local rows = {}
for i = 0, n - 1 do rows[i] = {label = firsts[i % 7 + 1] .. " " .. lasts[i % 5 + 1], id = i} end
local probe = "cyd" .. " " .. "kemp"
local count, sum = 0, 0
for i = 0, n - 1 do
  local row = rows[i]
  if row.label == probe then
    count = count + 1
    sum = sum + row.id
  end
end
print(string.format("%d", count * 100000000000 + sum))
