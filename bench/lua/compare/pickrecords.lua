-- 2000 records {kind = i mod 5, score = 37i mod 101, w = i mod 9 + 1} in an
-- array; each of n rounds picks the records whose kind is round mod 5,
-- adding up score * w over them and counting them, and then raises the
-- score of record (round mod 2000) by 1. Prints the sum * 1000 plus the
-- count. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 20000)
local count = 2000
local items = {}
for i = 0, count - 1 do items[i] = { kind = i % 5, score = (i * 37) % 101, w = i % 9 + 1 } end
local total, hits = 0, 0
for round = 0, n - 1 do
  local want = round % 5
  for i = 0, count - 1 do
    if items[i].kind == want then
      total = total + items[i].score * items[i].w
      hits = hits + 1
    end
  end
  local item = items[round % count]
  item.score = item.score + 1
end
print(string.format("%d", total * 1000 + hits))
