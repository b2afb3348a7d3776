-- n times the shortest distances from node 0 on a ring of 300 nodes with
-- chords (Bellman-Ford rounds until nothing changes), the nodes records in a
-- table keyed by number, the edges in three tables (indexed from 0). Prints
-- the sum of the distances of all times.
local n = tonumber(arg[1] or 6000)
local count = 300
local from, to, weight = {}, {}, {}
local e = 0
for i = 0, count - 1 do
  from[e] = i to[e] = (i + 1) % count weight[e] = i % 7 + 1
  e = e + 1
  from[e] = i to[e] = i * 7 % count weight[e] = 11
  e = e + 1
end
local edges = count * 2
local nodes = {}
for i = 0, count - 1 do nodes[i] = {dist = 1000000} end
local total = 0
for _ = 1, n do
  for i = 0, count - 1 do nodes[i].dist = 1000000 end
  nodes[0].dist = 0
  local changed = true
  while changed do
    changed = false
    for k = 0, edges - 1 do
      local d = nodes[from[k]].dist + weight[k]
      if d < nodes[to[k]].dist then
        nodes[to[k]].dist = d
        changed = true
      end
    end
  end
  for i = 0, count - 1 do total = total + nodes[i].dist end
end
print(string.format("%d", total))
