-- A postfix program of 6001 instructions (a number 0 to 99 is pushed; -1
-- adds, -2 multiplies, both modulo 1000003; -6 ends) run n times by a stack
-- machine whose program counter and stack depth are the elements 0 and 1 of
-- an array that fetch, push and pop share. The program pushes 0, then for i
-- from 0 to 1999 pushes 37i mod 100 and i mod 9 + 1, multiplies and adds.
-- Prints the sum of the runs' results. Arrays are indexed from 0, as on the
-- other side.
local M = 1000003

local function fetch(code, regs)
  local op = code[regs[0]]
  regs[0] = regs[0] + 1
  return op
end

local function push(stack, regs, v)
  stack[regs[1]] = v
  regs[1] = regs[1] + 1
end

local function pop(stack, regs)
  regs[1] = regs[1] - 1
  return stack[regs[1]]
end

local function run(code, stack, regs)
  regs[0] = 0
  regs[1] = 0
  while true do
    local op = fetch(code, regs)
    if op >= 0 then
      push(stack, regs, op)
    elseif op == -6 then
      return pop(stack, regs)
    else
      local b = pop(stack, regs)
      local a = pop(stack, regs)
      if op == -1 then
        push(stack, regs, (a + b) % M)
      else
        push(stack, regs, (a * b) % M)
      end
    end
  end
end

local n = tonumber(arg[1] or 1000)
local code = {[0] = 0}
local len = 1
for i = 0, 1999 do
  code[len] = i * 37 % 100
  code[len + 1] = i % 9 + 1
  code[len + 2] = -2
  code[len + 3] = -1
  len = len + 4
end
code[len] = -6
local stack = {}
for i = 0, 63 do stack[i] = 0 end
local regs = {[0] = 0, 0}
local total = 0
for _ = 1, n do
  total = total + run(code, stack, regs)
end
print(string.format("%d", total))
