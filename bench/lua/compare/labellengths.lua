-- Labels of 64 codes (texts "code-<k>") in a table keyed by code; n lookups
-- of code i * 13 mod 64, the label read into a local and its length summed.
-- Prints the sum.
local n = tonumber(arg[1] or 30000000)
local labels = {}
for k = 0, 63 do labels[k] = "code-" .. tostring(k) end
local total = 0
for i = 0, n - 1 do
  local label = labels[(i * 13) % 64]
  total = total + #label
end
print(string.format("%d", total))
