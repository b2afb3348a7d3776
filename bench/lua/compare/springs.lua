-- A chain of 200 masses joined by springs, records in a table (indexed from
-- 0), stepped n times: each inner mass pulled by its neighbours, then every
-- mass moved. Prints the sum of the positions times 1000.
local n = tonumber(arg[1] or 50000)
local count = 200
local last = count - 1
local ms = {}
for i = 0, count - 1 do ms[i] = {x = (i % 9) * 0.01, v = 0.0} end
for _ = 1, n do
  local i = 1
  while i < last do
    local m = ms[i]
    local left = ms[i - 1]
    local right = ms[i + 1]
    local force = (left.x + right.x - m.x * 2.0) * 40.0
    m.v = m.v + 0.01 * force
    i = i + 1
  end
  for k = 0, count - 1 do
    local m = ms[k]
    m.x = m.x + 0.01 * m.v
  end
end
local sum = 0.0
for i = 0, count - 1 do sum = sum + ms[i].x end
print(string.format("%.9f", sum * 1000.0))
