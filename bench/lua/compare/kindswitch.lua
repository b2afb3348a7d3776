-- A token machine written in Lua: tokens are tables (kind, value) in an
-- array, each fed to a step that switches on the token's kind and updates
-- the machine (state, acc, total, errors, resets), answering the state.
-- Prints the answers' sum + total + 7 errors + 13 resets. Arrays are indexed
-- from 0, as on the other side.
local n = tonumber(arg[1] or 10000000)
local tokens = {}
for k = 0, 23 do
  tokens[k] = {kind = (7 * k) % 11 % 4, value = k % 10}
end
local function feed(m, tok)
  if tok.kind == 0 then
    m[1] = (m[1] * 10 + tok.value) % 1000003
    if m[0] == 0 then m[0] = 1 end
  elseif tok.kind == 1 then
    if m[0] == 1 then
      m[2] = (m[2] + m[1]) % 1000003
      m[1] = 0
      m[0] = 2
    else
      m[3] = m[3] + 1
    end
  elseif tok.kind == 2 then
    if m[0] == 2 then m[0] = 0 end
  else
    m[0] = 0
    m[1] = 0
    m[4] = m[4] + 1
  end
  return m[0]
end
local m = {}
for c = 0, 4 do m[c] = 0 end
local function run()
  local sum = 0
  for i = 0, n - 1 do
    sum = sum + feed(m, tokens[i % 24])
  end
  return sum + m[2] + m[3] * 7 + m[4] * 13
end
print(string.format("%d", run()))
