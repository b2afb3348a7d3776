-- 3000 names "user_<k>" for k = i * 7919 mod 700; n rounds, each counting
-- the distinct names among the first 1000 + (r * 37 mod 2000) in a new set.
-- Prints the counts summed.
local function distinct(n)
  local names = {}
  for i = 0, 2999 do names[i] = "user_" .. ((i * 7919) % 700) end
  local total = 0
  for r = 0, n - 1 do
    local seen = {}
    for i = 0, 1000 + (r * 37) % 2000 - 1 do
      local name = names[i]
      if seen[name] == nil then
        seen[name] = true
        total = total + 1
      end
    end
  end
  return total
end
print(string.format("%d", distinct(tonumber(arg[1] or 1000))))
