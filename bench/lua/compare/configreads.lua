-- A ball dropped n steps under settings read by constant names (gravity,
-- drag, bounce, and wind where the settings have it), its steps and
-- bounces counted under constant names in a table of statistics. Prints
-- the height times 1000, rounded down, plus the two counts.
local n = tonumber(arg[1] or 20000000)
local cfg = {gravity = 0.5, drag = 0.99, bounce = 0.8, wind = 0.01}
local stats = {steps = 0, bounces = 0}
local y, vy, x = 100.0, 0.0, 0.0
for _ = 1, n do
  vy = vy - cfg["gravity"]
  vy = vy * cfg["drag"]
  y = y + vy
  if cfg["wind"] ~= nil then x = x + cfg["wind"] end
  if y < 0.0 then
    y = 0.0 - y
    vy = 0.0 - vy * cfg["bounce"]
    stats["bounces"] = stats["bounces"] + 1
  end
  stats["steps"] = 1 + stats["steps"]
end
print(string.format("%d", math.floor(y * 1000.0) + stats["steps"] + stats["bounces"]))
