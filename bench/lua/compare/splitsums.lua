-- A record {vals, weights, bias} of 1000 values (13i + 5) mod 100, weights
-- i mod 7 + 1 and a bias; each of n rounds halves [0, 1000) down to single
-- elements by part(d, lo, hi), which answers vals[i] * weights[i] + bias at
-- an element and the sum of its halves above, handing the record down
-- unchanged; then vals[r] (r the round mod 1000) grows by 1 and the bias
-- becomes the round mod 3. Prints the sum over rounds. Arrays are indexed
-- from 0, as on the other side.
local n = tonumber(arg[1] or 6000)
local count = 1000
local vals, weights = {}, {}
for i = 0, count - 1 do
  vals[i] = (i * 13 + 5) % 100
  weights[i] = i % 7 + 1
end
local d = {vals = vals, weights = weights, bias = 0}
local function part(d, lo, hi)
  if hi - lo == 1 then return d.vals[lo] * d.weights[lo] + d.bias end
  local mid = (lo + hi) >> 1
  return part(d, lo, mid) + part(d, mid, hi)
end
local total = 0
for round = 0, n - 1 do
  total = total + part(d, 0, count)
  local r = round % 1000
  vals[r] = vals[r] + 1
  d.bias = round % 3
end
print(string.format("%d", total))
