-- A symbol table of 500 names (one of five stems, then the number: 2 to 12
-- bytes) keyed to their number, and 4096 tokens naming them (each a text of
-- its own, as a lexer makes them), looked up n times over. Prints the sum of
-- the numbers found.
local n = tonumber(arg[1] or 3000)
local stems = {"x", "pos_", "width", "player_", "on_click_"}
local function name(k) return stems[k % 5 + 1] .. k end
local table_, tokens = {}, {}
for k = 0, 499 do table_[name(k)] = k end
for i = 0, 4095 do tokens[i] = name((i * 7919) % 500) end
local sum = 0
for _ = 1, n do
  for i = 0, 4095 do sum = sum + table_[tokens[i]] end
end
print(string.format("%d", sum))
