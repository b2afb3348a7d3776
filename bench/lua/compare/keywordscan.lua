-- 5000 tokens of a source text (token k = i * 7919 mod 260: one of 20
-- keywords below 20, else "id<k - 20>"), a set of the keywords and a table
-- of the builtins (every third identifier), scanned n times over: each token
-- asked of the set, then of the table. Prints keyword hits * 10^9 + builtin
-- hits.
local function keywords(n)
  local words = {"if", "else", "while", "for", "return", "break", "continue", "local", "function", "end",
                 "then", "do", "repeat", "until", "in", "and", "or", "not", "nil", "true"}
  local set, builtins, tokens = {}, {}, {}
  for i = 1, 20 do set["" .. words[i]] = true end
  for i = 0, 79 do builtins["id" .. (i * 3)] = i end
  for i = 0, 4999 do
    local t = (i * 7919) % 260
    if t < 20 then tokens[i] = "" .. words[t + 1] else tokens[i] = "id" .. (t - 20) end
  end
  local hits, builtin = 0, 0
  for _ = 1, n do
    for i = 0, 4999 do
      local tok = tokens[i]
      if set[tok] ~= nil then
        hits = hits + 1
      elseif builtins[tok] ~= nil then
        builtin = builtin + 1
      end
    end
  end
  return hits * 1000000000 + builtin
end
print(string.format("%d", keywords(tonumber(arg[1] or 2000))))
