-- Settings read by constant names (Floats) in a loop of n steps that moves
-- a point by the speed and gravity the settings give, bounded by the width
-- and height. Prints the sum of the positions, rounded down.
local n = tonumber(arg[1] or 20000000)
local settings = {speed = 1.5, gravity = 0.25, width = 640.0, height = 480.0}
local x, y, sum = 0.0, 0.0, 0.0
for _ = 0, n - 1 do
  x = x + settings["speed"]
  y = y + settings["gravity"]
  if x - settings["width"] > 0.0 then x = x - settings["width"] end
  if y - settings["height"] > 0.0 then y = 0.0 end
  sum = sum + x + y
end
print(string.format("%d", math.floor(sum)))
