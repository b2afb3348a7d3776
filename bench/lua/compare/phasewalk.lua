-- A machine of six phases written in Lua: each step moves the phase to the
-- next one its table gives, every fifth to the phase an event names, and
-- adds the new phase's weight times the step's position mod 3 plus one.
-- Prints the total. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local phases = {"idle", "warmup", "active", "cooldown", "paused", "stopped"}
local nexts = {"warmup", "active", "cooldown", "idle", "active", "idle"}
local nextOf, weight = {}, {}
for k, phase in ipairs(phases) do
  nextOf[phase] = nexts[k]
  weight[phase] = k
end
local events = {[0] = "paused", "stopped", "paused", "active"}
local phase = "idle"
local total = 0
for i = 0, n - 1 do
  if i % 5 == 4 then
    phase = events[i % 4]
  else
    phase = nextOf[phase]
  end
  total = total + weight[phase] * (i % 3 + 1)
end
print(string.format("%d", total))
