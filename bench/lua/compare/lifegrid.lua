-- Eight generations of the game of life on an n by n grid of booleans (two
-- tables filled with false, swapped each generation), the border dead; cell
-- x, y of the inside starts alive where (7x + 13y) % 5 is 0. Prints the
-- cells alive summed over the generations.
local n = tonumber(arg[1] or 1000)

-- nxt from cur; returns the cells alive in it.
local function generation(cur, nxt, n)
  local count = 0
  for y = 1, n - 2 do
    for x = 1, n - 2 do
      local i = y * n + x
      local c = 0
      if cur[i - n - 1] then c = c + 1 end
      if cur[i - n] then c = c + 1 end
      if cur[i - n + 1] then c = c + 1 end
      if cur[i - 1] then c = c + 1 end
      if cur[i + 1] then c = c + 1 end
      if cur[i + n - 1] then c = c + 1 end
      if cur[i + n] then c = c + 1 end
      if cur[i + n + 1] then c = c + 1 end
      local alive = c == 3 or (c == 2 and cur[i])
      nxt[i] = alive
      if alive then count = count + 1 end
    end
  end
  return count
end

local cells = n * n
local cur, nxt = {}, {}
for i = 0, cells - 1 do cur[i] = false end
for i = 0, cells - 1 do nxt[i] = false end
for y = 1, n - 2 do
  for x = 1, n - 2 do
    if (x * 7 + y * 13) % 5 == 0 then cur[y * n + x] = true end
  end
end
local total = 0
for _ = 1, 8 do
  total = total + generation(cur, nxt, n)
  cur, nxt = nxt, cur
end
print(string.format("%d", total))
