-- Ten rounds, each making an array of m trues in makeFlags, striking the
-- multiples of 2..7 (from flag 0) in strikeFlags and counting the flags left
-- set in countSet. Prints the flags counted in all rounds. Arrays are indexed
-- from 0, as on the other side.
local function makeFlags(m)
  local flags = {}
  for i = 0, m - 1 do flags[i] = true end
  return flags
end

local function strikeFlags(flags, from, step, limit)
  while from < limit do
    flags[from] = false
    from = from + step
  end
end

local function countSet(flags, n)
  local count = 0
  for i = 0, n - 1 do
    if flags[i] then count = count + 1 end
  end
  return count
end

local m = tonumber(arg[1] or 1000000)
local total = 0
for _ = 1, 10 do
  local flags = makeFlags(m)
  for step = 2, 7 do strikeFlags(flags, 0, step, m) end
  total = total + countSet(flags, m)
end
print(string.format("%d", total))
