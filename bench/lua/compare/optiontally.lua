-- Option names counted per request in Lua: a name the set of enabled
-- options holds has its count raised by the request's position mod 4 plus
-- one, any other is skipped. Prints count k * k-th position summed over the
-- enabled options in order, plus eleven times the skipped. Arrays are
-- indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local options = {[0] = "verbose", "color", "quiet", "depth", "color", "trace", "verbose", "color", "width"}
local enabled = {"verbose", "color", "depth", "width"}
local isEnabled, counts = {}, {}
for _, option in ipairs(enabled) do
  isEnabled[option] = true
  counts[option] = 0
end
local skipped = 0
for i = 0, n - 1 do
  local name = options[i % 9]
  if isEnabled[name] then
    counts[name] = counts[name] + (i % 4 + 1)
  else
    skipped = skipped + 1
  end
end
local sum = skipped * 11
for k, option in ipairs(enabled) do sum = sum + counts[option] * k end
print(string.format("%d", sum))
