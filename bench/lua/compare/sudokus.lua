-- n rounds of solving one puzzle by backtracking, the cells taken in order
-- and the digits tried from 1 up; round r relabels the given digits
-- d -> (d - 1 + r) mod 9 + 1. The board holds the 81 cells row by row (0 for
-- empty), then the count of digits placed. Prints the sum over rounds of the
-- placements plus the solved centre cell. Arrays are indexed from 0, as on
-- the other side.
local function fits(board, offs, pos, d)
  local c = pos % 9
  local rowStart = pos - c
  local boxStart = rowStart - rowStart % 27 + c - c % 3
  for i = 0, 8 do
    if board[rowStart + i] == d then return false end
    if board[c + i * 9] == d then return false end
    if board[boxStart + offs[i]] == d then return false end
  end
  return true
end

local function solve(board, offs, pos)
  if pos == 81 then return true end
  if board[pos] ~= 0 then return solve(board, offs, pos + 1) end
  for d = 1, 9 do
    if fits(board, offs, pos, d) then
      board[pos] = d
      board[81] = board[81] + 1
      if solve(board, offs, pos + 1) then return true end
      board[pos] = 0
    end
  end
  return false
end

local n = tonumber(arg[1] or 100)
local text = "530070000600195000098000060800060003400803001700020006060000280000419005000080079"
local puzzle = {}
for i = 0, 80 do puzzle[i] = text:byte(i + 1) - 48 end
local offs = {}
for i, off in ipairs({0, 1, 2, 9, 10, 11, 18, 19, 20}) do offs[i - 1] = off end
local board = {}
for i = 0, 81 do board[i] = 0 end
local total = 0
for r = 0, n - 1 do
  for i = 0, 80 do
    local v = puzzle[i]
    if v ~= 0 then v = (v - 1 + r) % 9 + 1 end
    board[i] = v
  end
  board[81] = 0
  solve(board, offs, 0)
  total = total + board[81] + board[40]
end
print(string.format("%d", total))
