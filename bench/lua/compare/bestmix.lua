-- n rounds of a search that keeps its best array. Each round builds a
-- candidate of 256 floats from the best one, every element moved by a step
-- drawn from x = (x * 48271 + 11) mod 1000003 (kept from round to round) as
-- (x mod 1001 - 500) / 5000, and scores it as the sum over i of
-- (element i - i / 256)^2; a lower score than the best's makes the
-- candidate the best. Prints the best score times 10^6, truncated. Arrays
-- are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 40000)
local size = 256
local x = 1
local best = {}
for i = 0, size - 1 do best[i] = 0.5 end
local function score(a)
  local s = 0.0
  for i = 0, size - 1 do
    local d = a[i] - i * (1.0 / size)
    s = s + d * d
  end
  return s
end
local bestScore = score(best)
for _ = 1, n do
  local cand = {}
  for i = 0, size - 1 do
    x = (x * 48271 + 11) % 1000003
    cand[i] = best[i] + (x % 1001 - 500) / 5000
  end
  local s = score(cand)
  if s < bestScore then
    bestScore = s
    best = cand
  end
end
print(math.floor(bestScore * 1e6))
