-- n frames, each asking a set of enabled features and a table of limits by
-- constant names (one feature on, one off; a limit there and one missing)
-- and adding up what they allow. Prints the sum.
local n = tonumber(arg[1] or 20000000)
local features = {sound = true, shadows = true, vsync = true}
local limits = {maxSpeed = 7, maxItems = 3}
local total = 0
for _ = 1, n do
  if features["shadows"] then total = total + 3 end
  if features["debug"] then total = total + 5 end
  if limits["maxSpeed"] ~= nil then total = total + limits["maxSpeed"] end
  if limits["maxJump"] ~= nil then total = total + 1 end
end
print(string.format("%d", total))
