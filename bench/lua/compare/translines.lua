-- A table translating 8 words (texts keyed by texts) and the words in a
-- list; n steps append the translation of word (i * 3) % 8 and a space to a
-- line, and every 16 steps add the line's length to a total and start it
-- again. Prints the total plus the last line's length.
local n = tonumber(arg[1] or 5000000)
local words = {"red", "green", "blue", "black", "white", "grey", "pink", "gold"}
local tr = {red = "rouge", green = "vert", blue = "bleu", black = "noir",
            white = "blanc", grey = "gris", pink = "rose", gold = "or"}
local total = 0
local line = ""
for i = 0, n - 1 do
  line = line .. tr[words[(i * 3) % 8 + 1]] .. " "
  if i % 16 == 15 then
    total = total + #line
    line = ""
  end
end
print(string.format("%d", total + #line))
