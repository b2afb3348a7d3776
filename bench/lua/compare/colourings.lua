-- The colourings in 4 colours of a graph of n vertices, vertex v joined to
-- v - 1, v - 2 and v - 5, counted by colouring the vertices in order and
-- backing out of every clash. The earlier neighbours of v are the entries
-- first[v] .. first[v + 1] - 1 of nbr. Prints the count. Arrays are indexed
-- from 0, as on the other side.
local function paint(v, n, colour, first, nbr)
  if v == n then return 1 end
  local count = 0
  local stop = first[v + 1]
  for c = 0, 3 do
    local fits = true
    for e = first[v], stop - 1 do
      if colour[nbr[e]] == c then
        fits = false
        break
      end
    end
    if fits then
      colour[v] = c
      count = count + paint(v + 1, n, colour, first, nbr)
    end
  end
  return count
end

local n = tonumber(arg[1] or 22)
local colour, first, nbr = {}, {}, {}
for v = 0, n - 1 do colour[v] = -1 end
local edges = 0
for v = 0, n - 1 do
  first[v] = edges
  for _, back in ipairs({1, 2, 5}) do
    if v - back >= 0 then
      nbr[edges] = v - back
      edges = edges + 1
    end
  end
end
first[n] = edges
print(string.format("%d", paint(0, n, colour, first, nbr)))
