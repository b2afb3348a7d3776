-- Shortest paths from the corner of an n by n grid (4 neighbours), entering
-- cell v costing 1 + ((7919v) mod 97) / 10, by Dijkstra's method over a
-- binary heap of records (d, v) ordered by d, stale entries skipped when
-- they come out. The heap's parent positions, (i - 1) / 2 rounded down, are
-- read from an array built beforehand. Prints the sum of the distances.
-- Arrays are indexed from 0, as on the other side.
local function push(heap, parents, count, entry)
  local d = entry.d
  local i = count
  while i > 0 do
    local p = parents[i]
    if heap[p].d <= d then break end
    heap[i] = heap[p]
    i = p
  end
  heap[i] = entry
  return count + 1
end

local function pop(heap, count)
  local top = heap[0]
  local last = heap[count]
  local d = last.d
  local i = 0
  while true do
    local c = 2 * i + 1
    if c >= count then break end
    if c + 1 < count and heap[c + 1].d < heap[c].d then c = c + 1 end
    if not (heap[c].d < d) then break end
    heap[i] = heap[c]
    i = c
  end
  heap[i] = last
  return top
end

local n = tonumber(arg[1] or 400)
local cells = n * n
local cost, dist, heap, parents = {}, {}, {}, {}
for i = 0, cells - 1 do cost[i] = 1.0 + (i * 7919 % 97) * 0.1 end
for i = 0, cells - 1 do dist[i] = 1e18 end
for i = 0, 4 * cells + 1 do heap[i] = false end
parents[0] = 0
for i = 0, 2 * cells do
  parents[2 * i + 1] = i
  parents[2 * i + 2] = i
end
dist[0] = 0.0
local count = push(heap, parents, 0, {d = 0.0, v = 0})
while count > 0 do
  count = count - 1
  local top = pop(heap, count)
  local u, du = top.v, top.d
  if not (du > dist[u]) then
    local col = u % n
    if u - n >= 0 then
      local w = u - n
      local nd = du + cost[w]
      if nd < dist[w] then
        dist[w] = nd
        count = push(heap, parents, count, {d = nd, v = w})
      end
    end
    if u + n < cells then
      local w = u + n
      local nd = du + cost[w]
      if nd < dist[w] then
        dist[w] = nd
        count = push(heap, parents, count, {d = nd, v = w})
      end
    end
    if col > 0 then
      local w = u - 1
      local nd = du + cost[w]
      if nd < dist[w] then
        dist[w] = nd
        count = push(heap, parents, count, {d = nd, v = w})
      end
    end
    if col + 1 < n then
      local w = u + 1
      local nd = du + cost[w]
      if nd < dist[w] then
        dist[w] = nd
        count = push(heap, parents, count, {d = nd, v = w})
      end
    end
  end
end
local sum = 0.0
for i = 0, cells - 1 do sum = sum + dist[i] end
print(string.format("%.9f", sum))
