-- An expression of 4096 numbers 0 to 99 and the operators +, - and * (some
-- subexpressions in parentheses), generated as an array of tokens, evaluated
-- n times by recursive descent (expr, term, factor) modulo 1000003, the
-- position in a one-element array they share. Tokens: a number is itself,
-- + -1, - -2, * -3, ( -4, ) -5, the end -6. Prints the sum of the
-- evaluations. Arrays are indexed from 0, as on the other side.
local M = 1000003

local function gen(tokens, depth, x)
  if depth == 0 then
    tokens[tokens.n] = x % 100
    tokens.n = tokens.n + 1
    return
  end
  local op = -1 - x % 3
  local paren = x % 4 == 0
  if paren then tokens[tokens.n] = -4; tokens.n = tokens.n + 1 end
  gen(tokens, depth - 1, (x * 7 + 1) % 10007)
  tokens[tokens.n] = op
  tokens.n = tokens.n + 1
  gen(tokens, depth - 1, (x * 13 + 5) % 10007)
  if paren then tokens[tokens.n] = -5; tokens.n = tokens.n + 1 end
end

local expr

local function factor(tokens, at)
  local k = tokens[at[0]]
  at[0] = at[0] + 1
  if k == -4 then
    local v = expr(tokens, at)
    at[0] = at[0] + 1
    return v
  end
  return k
end

local function term(tokens, at)
  local v = factor(tokens, at)
  while tokens[at[0]] == -3 do
    at[0] = at[0] + 1
    v = v * factor(tokens, at) % M
  end
  return v
end

expr = function(tokens, at)
  local v = term(tokens, at)
  while true do
    local k = tokens[at[0]]
    if k == -1 then
      at[0] = at[0] + 1
      v = (v + term(tokens, at)) % M
    elseif k == -2 then
      at[0] = at[0] + 1
      v = (v - term(tokens, at) + M) % M
    else
      return v
    end
  end
end

local n = tonumber(arg[1] or 500)
local tokens = {n = 0}
gen(tokens, 12, 1)
tokens[tokens.n] = -6
tokens.n = nil
local at = {[0] = 0}
local total = 0
for _ = 1, n do
  at[0] = 0
  total = total + expr(tokens, at)
end
print(string.format("%d", total))
