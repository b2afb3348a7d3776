-- A history keyed by frame number, frames 1 .. n each recording
-- frame * 37 mod 1009; then n frames read back in scattered order
-- (i * 104729 mod n + 1), each with the frame before it where there is one.
-- Prints the values read summed.
local n = tonumber(arg[1] or 1000000)
local history = {}
for frame = 1, n do history[frame] = frame * 37 % 1009 end
local sum = 0
for i = 0, n - 1 do
  local frame = i * 104729 % n + 1
  sum = sum + history[frame]
  if frame > 1 then sum = sum + history[frame - 1] end
end
print(string.format("%d", sum))
