-- n steps, step i measuring the text "id=" followed by
-- (2654435761 i mod 10^15) - 5 * 10^14, a number of up to 15 digits and
-- either sign, and the text of i alone. Prints the lengths summed.
local n = tonumber(arg[1] or 1000000)
local total = 0
for i = 0, n - 1 do
  local v = (i * 2654435761) % 1000000000000000 - 500000000000000
  total = total + #("id=" .. string.format("%d", v)) + #string.format("%d", i)
end
print(string.format("%d", total))
