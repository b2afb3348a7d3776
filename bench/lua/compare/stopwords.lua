-- 4000 tokens "t<k>" for k = i * 7919 mod 900, a set of stop words (every
-- fifth) and one of known words (every third), scanned n times over: each
-- token asked of the stop words and, where it is none, of the known words.
-- Prints stop words met * 10^9 + known words met.
local function stopwords(n)
  local stop, known, tokens = {}, {}, {}
  for k = 0, 899 do
    if k % 5 == 0 then stop["t" .. k] = true end
    if k % 3 == 0 then known["t" .. k] = true end
  end
  for i = 0, 3999 do tokens[i] = "t" .. ((i * 7919) % 900) end
  local stops, knowns = 0, 0
  for _ = 1, n do
    for i = 0, 3999 do
      local word = tokens[i]
      if stop[word] ~= nil then
        stops = stops + 1
      elseif known[word] ~= nil then
        knowns = knowns + 1
      end
    end
  end
  return stops * 1000000000 + knowns
end
print(string.format("%d", stopwords(tonumber(arg[1] or 3000))))
