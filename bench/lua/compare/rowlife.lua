-- n generations of the game of life on a board of 64 rows of 64 booleans,
-- cell (i, j) alive at first where (3i + 5j + (ij mod 7)) mod 4 is 0. Each
-- generation writes the inside cells (rows and columns 1 to 62; the border
-- stays as it began) of a second board from the row above, the row and the
-- row below, each in a local, then copies them back. Prints the cells alive
-- at the end. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 1000)
local size = 64
local board, nxt = {}, {}
for i = 0, size - 1 do
  local row = {}
  for j = 0, size - 1 do row[j] = (i * 3 + j * 5 + (i * j) % 7) % 4 == 0 end
  board[i] = row
  local blank = {}
  for j = 0, size - 1 do blank[j] = false end
  nxt[i] = blank
end
for _ = 0, n - 1 do
  for i = 1, size - 2 do
    local up, mid, down, out = board[i - 1], board[i], board[i + 1], nxt[i]
    for j = 1, size - 2 do
      local c = 0
      if up[j - 1] then c = c + 1 end
      if up[j] then c = c + 1 end
      if up[j + 1] then c = c + 1 end
      if mid[j - 1] then c = c + 1 end
      if mid[j + 1] then c = c + 1 end
      if down[j - 1] then c = c + 1 end
      if down[j] then c = c + 1 end
      if down[j + 1] then c = c + 1 end
      out[j] = c == 3
      if mid[j] and c == 2 then out[j] = true end
    end
  end
  for i = 1, size - 2 do
    for j = 1, size - 2 do board[i][j] = nxt[i][j] end
  end
end
local total = 0
for i = 0, size - 1 do
  for j = 0, size - 1 do
    if board[i][j] then total = total + 1 end
  end
end
print(string.format("%d", total))
