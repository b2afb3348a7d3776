-- n rounds of a merge sort of 1000 Ints drawn from the generator
-- x = (x * 48271 + 11) mod 1000003 (kept from round to round), sorted by
-- msort(a, tmp, lo, hi), which halves [lo, hi) down to single elements,
-- merges the halves into tmp and copies them back. Prints the sum over
-- rounds of the smallest, middle and largest element. Arrays are indexed
-- from 0, as on the other side.
local function msort(a, tmp, lo, hi)
  if hi - lo < 2 then return 0 end
  local mid = math.floor((lo + hi) / 2)
  msort(a, tmp, lo, mid)
  msort(a, tmp, mid, hi)
  local i, j, k = lo, mid, lo
  while k < hi do
    if i < mid and (j >= hi or a[i] <= a[j]) then
      tmp[k] = a[i]
      i = i + 1
    else
      tmp[k] = a[j]
      j = j + 1
    end
    k = k + 1
  end
  k = lo
  while k < hi do
    a[k] = tmp[k]
    k = k + 1
  end
  return 0
end

local n = tonumber(arg[1] or 1000)
local count = 1000
local a, tmp = {}, {}
for i = 0, count - 1 do a[i] = 0 end
for i = 0, count - 1 do tmp[i] = 0 end
local x, total = 1, 0
for _ = 1, n do
  for i = 0, count - 1 do
    x = (x * 48271 + 11) % 1000003
    a[i] = x
  end
  msort(a, tmp, 0, count)
  total = total + a[0] + a[500] + a[999]
end
print(string.format("%d", total))
