-- n editor steps drawn from a linear congruential generator (s = (s *
-- 1103515245 + 12345) mod 2^31, from s = 1), op = (s >> 16) mod 8. Ops 0
-- and 1 edit: v = (s >> 8) mod 1000 + 1 is pushed on the undo stack and
-- added to the document, and the redo stack is emptied. Ops 2 to 5 undo:
-- with the undo stack not empty, its last v is popped, taken off the
-- document and pushed on the redo stack. Ops 6 and 7 redo the other way
-- round. Each step adds the document to the total. Prints total * 31 + the
-- undo stack's count * 7 + the redo stack's count.
local n = tonumber(arg[1] or 10000000)
local undo, redo = {}, {}
local utop, rtop = 0, 0
local s, doc, total = 1, 0, 0
for i = 0, n - 1 do
  s = (s * 1103515245 + 12345) % 2147483648
  local op = (s >> 16) % 8
  if op < 2 then
    local v = (s >> 8) % 1000 + 1
    utop = utop + 1
    undo[utop] = v
    doc = doc + v
    while rtop > 0 do
      redo[rtop] = nil
      rtop = rtop - 1
    end
  elseif op < 6 then
    if utop > 0 then
      local v = undo[utop]
      undo[utop] = nil
      utop = utop - 1
      doc = doc - v
      rtop = rtop + 1
      redo[rtop] = v
    end
  elseif rtop > 0 then
    local v = redo[rtop]
    redo[rtop] = nil
    rtop = rtop - 1
    doc = doc + v
    utop = utop + 1
    undo[utop] = v
  end
  total = total + doc
end
print(string.format("%d", total * 31 + utop * 7 + rtop))
