-- A machine of four states whose state is x mod 4, each with its step
-- function; each round puts the state's step into a local, calls it with x
-- for the next x, and adds x to the sum, from x = 1. Prints the sum.
local function s0(x) return (3 * x + 1) % 10007 end
local function s1(x) return (x * x + 7) % 10007 end
local function s2(x) return (x + 5003) % 10007 end
local function s3(x) return (31 * x + 5) % 10007 end

local n = tonumber(arg[1] or 5000000)
local x, sum = 1, 0
for _ = 0, n - 1 do
  local state = x % 4
  local step
  if state == 0 then
    step = s0
  elseif state == 1 then
    step = s1
  elseif state == 2 then
    step = s2
  else
    step = s3
  end
  x = step(x)
  sum = sum + x
end
print(string.format("%d", sum))
