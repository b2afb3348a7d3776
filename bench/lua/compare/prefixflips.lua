-- Every permutation of 0 .. n-1 (Heap's order, iterative); for each, the
-- flips of a copy (reverse the prefix up to the first element's value, until
-- that value is 0). Prints total flips * 1000 + the most flips. Arrays are
-- indexed from 0, as on the other side.
local function countFlips(perm, work, n)
  for j = 0, n - 1 do work[j] = perm[j] end
  local flips = 0
  local first = work[0]
  while first ~= 0 do
    local lo, hi = 0, first
    while lo < hi do
      local t = work[lo]
      work[lo] = work[hi]
      work[hi] = t
      lo = lo + 1
      hi = hi - 1
    end
    flips = flips + 1
    first = work[0]
  end
  return flips
end

local n = tonumber(arg[1] or 10)
local perm, work, c = {}, {}, {}
for k = 0, n - 1 do perm[k] = k end
for k = 0, n - 1 do work[k] = 0 end
for k = 0, n - 1 do c[k] = 0 end
local total, most = 0, 0
local flips = countFlips(perm, work, n)
total = total + flips
if flips > most then most = flips end
local i = 1
while i < n do
  if c[i] < i then
    local k
    if i % 2 == 0 then k = 0 else k = c[i] end
    local t = perm[k]
    perm[k] = perm[i]
    perm[i] = t
    flips = countFlips(perm, work, n)
    total = total + flips
    if flips > most then most = flips end
    c[i] = c[i] + 1
    i = 1
  else
    c[i] = 0
    i = i + 1
  end
end
print(string.format("%d", total * 1000 + most))
