-- The twin of vh_jit_bench's queens: row by row, the columns taken marked
-- in an array of booleans, each row's column kept, the diagonals checked
-- against every row placed so far.
local function place(row, n, at, taken)
  if row == n then return 1 end
  local ways = 0
  for c = 0, n - 1 do
    if not taken[c] then
      local free = true
      for k = 0, row - 1 do
        local d = at[k] - c
        if d == row - k or d == k - row then free = false break end
      end
      if free then
        taken[c] = true
        at[row] = c
        ways = ways + place(row + 1, n, at, taken)
        taken[c] = false
      end
    end
  end
  return ways
end
local function queens(n)
  local at, taken = {}, {}
  for i = 0, n - 1 do at[i] = 0 taken[i] = false end
  return place(0, n, at, taken)
end
assert(queens(12) == 14200)
