-- A rolling hash of 2000 codes (k * 37 mod 256) held in an array, n rounds
-- (h = (h * 31 + codes[k]) mod 1000003). Prints the rounds' hashes summed.
local n = tonumber(arg[1] or 30000)
local count = 2000
local codes = {}
for k = 0, count - 1 do codes[k] = k * 37 % 256 end
local total = 0
for round = 0, n - 1 do
  local h = round
  for k = 0, count - 1 do h = (h * 31 + codes[k]) % 1000003 end
  total = total + h
end
print(string.format("%d", total))
