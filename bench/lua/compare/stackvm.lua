-- A stack machine written in Lua runs code held in an array of pairs (op,
-- argument), its stack and variables arrays of integers, dispatching on the
-- op by a chain of tests: acc = sum of (3i + 1) mod 11 for i below n. Prints
-- acc. Arrays are indexed from 0, as on the other side.
local PUSH, LOAD, STORE, ADD, SUB, MUL, MOD, LESS, JZ, JMP, HALT = 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10

local function run(code, vars)
  local stack = {}
  for k = 0, 63 do stack[k] = 0 end
  local sp, pc = 0, 0
  while true do
    local op = code[pc]
    local a = code[pc + 1]
    pc = pc + 2
    if op == PUSH then
      stack[sp] = a
      sp = sp + 1
    elseif op == LOAD then
      stack[sp] = vars[a]
      sp = sp + 1
    elseif op == STORE then
      sp = sp - 1
      vars[a] = stack[sp]
    elseif op == ADD then
      sp = sp - 1
      stack[sp - 1] = stack[sp - 1] + stack[sp]
    elseif op == SUB then
      sp = sp - 1
      stack[sp - 1] = stack[sp - 1] - stack[sp]
    elseif op == MUL then
      sp = sp - 1
      stack[sp - 1] = stack[sp - 1] * stack[sp]
    elseif op == MOD then
      sp = sp - 1
      stack[sp - 1] = stack[sp - 1] % stack[sp]
    elseif op == LESS then
      sp = sp - 1
      local v
      if stack[sp - 1] < stack[sp] then v = 1 else v = 0 end
      stack[sp - 1] = v
    elseif op == JZ then
      sp = sp - 1
      if stack[sp] == 0 then pc = a end
    elseif op == JMP then
      pc = a
    else
      return vars[2]
    end
  end
end

local n = tonumber(arg[1] or 1000000)
local program = {
  PUSH, 0, STORE, 0, PUSH, 0, STORE, 2, LOAD, 0, LOAD, 1, LESS, 0,
  JZ, 46,
  LOAD, 2, LOAD, 0, PUSH, 3, MUL, 0, PUSH, 1, ADD, 0, PUSH, 11,
  MOD, 0, ADD, 0, STORE, 2,
  LOAD, 0, PUSH, 1, ADD, 0, STORE, 0,
  JMP, 8, HALT, 0,
}
local code = {}
for k = 1, #program do code[k - 1] = program[k] end
local vars = {}
for k = 0, 2 do vars[k] = 0 end
vars[1] = n
print(string.format("%d", run(code, vars)))
