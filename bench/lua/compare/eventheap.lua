-- A binary min-heap of 1000 events, records (at, id) ordered by at, in 4000
-- slots that hold false past the heap's count. Each of n steps takes the
-- earliest event e, adds (e.at mod 1000) (step mod 7 + 1) + e.id to the
-- total and schedules e again at e.at + 1 + ((7919 e.id + step) mod 50);
-- every fourth step also schedules a new event 3 later with id (e.id +
-- step) mod 5000, and the steps two after those take one more event, adding
-- its id. Parents, (i - 1) / 2 rounded down, are read from an array built
-- beforehand. Prints the total. Arrays are indexed from 0, as on the other
-- side.
local function push(heap, parents, count, e)
  local at = e.at
  local i = count
  while i > 0 do
    local p = parents[i]
    local q = heap[p]
    if q.at <= at then break end
    heap[i] = q
    i = p
  end
  heap[i] = e
  return count + 1
end

local function pop(heap, count)
  local top = heap[0]
  local last = heap[count]
  heap[count] = false
  if count == 0 then return top end
  local at = last.at
  local i = 0
  while true do
    local c = 2 * i + 1
    local child = heap[c]
    if not child then break end
    local right = heap[c + 1]
    if right and right.at < child.at then
      c = c + 1
      child = right
    end
    if child.at >= at then break end
    heap[i] = child
    i = c
  end
  heap[i] = last
  return top
end

local n = tonumber(arg[1] or 1000000)
local size = 1000
local heap, parents = {}, {}
for i = 0, 4 * size - 1 do heap[i] = false end
parents[0] = 0
for i = 0, size do
  parents[2 * i + 1] = i
  parents[2 * i + 2] = i
end
local count = 0
for i = 0, size - 1 do count = push(heap, parents, count, {at = i * 37 % 1009, id = i}) end
local total = 0
for step = 0, n - 1 do
  count = count - 1
  local e = pop(heap, count)
  total = total + e.at % 1000 * (step % 7 + 1) + e.id
  local nextAt = e.at + 1 + (e.id * 7919 + step) % 50
  count = push(heap, parents, count, {at = nextAt, id = e.id})
  local phase = step % 4
  if phase == 0 then
    count = push(heap, parents, count, {at = nextAt + 3, id = (e.id + step) % 5000})
  elseif phase == 2 then
    count = count - 1
    e = pop(heap, count)
    total = total + e.id
  end
end
print(string.format("%d", total))
