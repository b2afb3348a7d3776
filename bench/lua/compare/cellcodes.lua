-- n steps, step i counting the cell "r<7i mod 300>c<13i mod 200>" in a
-- table (the key made anew every step, three joins). Prints the number of
-- cells counted * 1000000 + the count of "r0c0".
local n = tonumber(arg[1] or 1000000)
local d = {}
local cells = 0
for i = 0, n - 1 do
  local key = "r" .. string.format("%d", (i * 7) % 300) .. "c" .. string.format("%d", (i * 13) % 200)
  local c = d[key]
  if c ~= nil then
    d[key] = c + 1
  else
    d[key] = 1
    cells = cells + 1
  end
end
print(string.format("%d", cells * 1000000 + d["r0c0"]))
