-- 1000 names (one of five stems, then a number: 2 to 13 bytes) made once
-- into an array, then n of them, name (i * 7919 mod 1000), counted by
-- length (the length in a local). Prints the counts, each times its length
-- squared, summed.
local n = tonumber(arg[1] or 20000000)
local stems = {"x", "pos_", "width", "player_", "on_click_"}
local names = {}
for k = 0, 999 do names[k] = stems[k % 5 + 1] .. tostring(k) end
local hist = {}
for len = 0, 19 do hist[len] = 0 end
for i = 0, n - 1 do
  local len = #names[i * 7919 % 1000]
  hist[len] = hist[len] + 1
end
local total = 0
for len = 0, 19 do total = total + hist[len] * len * len end
print(string.format("%d", total))
