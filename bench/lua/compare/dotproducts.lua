-- n rounds of 64 weighted sums of 64 inputs (a layer of weights times its
-- inputs, tables indexed from 0), one input negated after each round.
-- Prints the sum of every output.
local n = tonumber(arg[1] or 20000)
local size = 64
local w, inp, out = {}, {}, {}
local at = 0
for row = 0, size - 1 do
  for k = 0, size - 1 do
    w[at] = ((k * row) % 17) * 0.01 - 0.05
    at = at + 1
  end
end
for k = 0, size - 1 do inp[k] = k * 0.1 out[k] = 0.0 end
local total = 0.0
for r = 0, n - 1 do
  for row = 0, size - 1 do
    local s = 0.0
    local t = row * size
    for k = 0, size - 1 do
      s = s + w[t] * inp[k]
      t = t + 1
    end
    out[row] = s
    total = total + s
  end
  inp[r % 64] = 0.0 - inp[r % 64]
end
print(string.format("%.9f", total))
