-- A text of 20000 or more character codes (word i of i mod 7 + 1 letters,
-- letter j of it 97 + 7(i + j) mod 26, then i mod 3 + 1 spaces, 32; a 0 at
-- the end) scanned n times by helpers that share the cursor as element 0 of
-- an array: spaces skipped, each word hashed (h = (31h + code) mod 1000003)
-- and the hashes summed modulo 1000003. Prints the sum of the scans'
-- results. Arrays are indexed from 0, as on the other side.
local M = 1000003

local function skip(chars, pos)
  while chars[pos[0]] == 32 do
    pos[0] = pos[0] + 1
  end
end

local function word(chars, pos)
  local h = 0
  local k = chars[pos[0]]
  while k > 32 do
    h = (h * 31 + k) % M
    pos[0] = pos[0] + 1
    k = chars[pos[0]]
  end
  return h
end

local function scan(chars, pos)
  pos[0] = 0
  local total = 0
  skip(chars, pos)
  while chars[pos[0]] ~= 0 do
    total = (total + word(chars, pos)) % M
    skip(chars, pos)
  end
  return total
end

local n = tonumber(arg[1] or 300)
local chars = {}
local len = 0
local i = 0
while len < 20000 do
  for j = 0, i % 7 do
    chars[len] = 97 + (i + j) * 7 % 26
    len = len + 1
  end
  for _ = 0, i % 3 do
    chars[len] = 32
    len = len + 1
  end
  i = i + 1
end
chars[len] = 0
local pos = {[0] = 0}
local total = 0
for _ = 1, n do
  total = total + scan(chars, pos)
end
print(string.format("%d", total))
