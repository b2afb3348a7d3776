-- Rows of key=value fields: n steps read a key (of 6) and a value (of 10)
-- from two lists into locals and append the key, "=", the value and ";" to
-- a row; every 8 steps the row's length is added to a total and the row
-- starts again. Prints the total plus the last row's length.
local n = tonumber(arg[1] or 5000000)
local keys = {"id", "name", "colour", "size", "weight", "owner"}
local values = {"0", "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india"}
local total = 0
local row = ""
for i = 0, n - 1 do
  local key = keys[i % 6 + 1]
  local value = values[(i * 7) % 10 + 1]
  row = row .. key .. "=" .. value .. ";"
  if i % 8 == 7 then
    total = total + #row
    row = ""
  end
end
print(string.format("%d", total + #row))
