-- n generations of the rule-30 cellular automaton on a ring of 2048 cells
-- (0 and 1) from one live cell in the middle. Each generation is put into a
-- fresh array, cell by cell from the rule table (indexed by left * 4 +
-- cell * 2 + right), and then replaces the last one. Prints the live cells
-- summed over the generations. Arrays are indexed from 0, as on the other
-- side.
local n = tonumber(arg[1] or 6000)
local cells = 2048
local rule = {[0] = 0, 1, 1, 1, 1, 0, 0, 0}
local cur = {}
for i = 0, cells - 1 do cur[i] = 0 end
cur[1024] = 1
local live = 0
for _ = 1, n do
  local nxt = {}
  for i = 0, cells - 1 do
    local v = rule[cur[(i + cells - 1) % cells] * 4 + cur[i] * 2 + cur[(i + 1) % cells]]
    nxt[i] = v
    live = live + v
  end
  cur = nxt
end
print(live)
