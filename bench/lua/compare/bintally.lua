-- n values of the stream x -> (75x + 74) mod 65537 from 7, each counted into
-- bin x mod 1024 of h and added into the same bin of w. Prints the sum over
-- bins of h[k] * k + w[k]. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local h, w = {}, {}
for i = 0, 1023 do
  h[i] = 0
  w[i] = 0
end
local x = 7
for s = 0, n - 1 do
  x = (x * 75 + 74) % 65537
  local k = x % 1024
  h[k] = h[k] + 1
  w[k] = w[k] + x
end
local total = 0
for i = 0, 1023 do total = total + h[i] * i + w[i] end
print(total)
