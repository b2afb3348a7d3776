-- Text built by concatenation from numbers: for i below n the line
-- "<i>:<37i mod 1000 - 500>,<i^2 mod 9973>;" is added to a running string,
-- which is measured, and started again once it is longer than 1000 bytes.
-- Prints the lengths of the strings started again plus the last one's.
local n = tonumber(arg[1] or 2000000)
local s, total = "", 0
for i = 0, n - 1 do
  s = s .. tostring(i) .. ":" .. tostring(i * 37 % 1000 - 500) .. "," .. tostring(i * i % 9973) .. ";"
  local length = #s
  if length > 1000 then
    total = total + length
    s = ""
  end
end
print(string.format("%d", total + #s))
