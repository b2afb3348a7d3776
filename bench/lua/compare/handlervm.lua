-- A register machine written in Lua whose instructions are tables (op, a, b,
-- c) in an array and whose registers are an array of integers; each op's
-- handler is a function in a table found in a table keyed by the op, called
-- with the registers, the instruction and the position and returning the
-- next position (-1 to halt). The program sums (5i + 3) mod 9 for i below n.
-- Prints the sum. Arrays are indexed from 0, as on the other side.
local n = tonumber(arg[1] or 1000000)
local SETI, ADDR, MULI, ADDI, MODI, COPY, JLT, HALT = 0, 1, 2, 3, 4, 5, 6, 7
local code = {}
local at = 0
local function instr(op, a, b, c)
  code[at] = {op = op, a = a, b = b, c = c}
  at = at + 1
end
instr(SETI, 0, 0, 0)
instr(SETI, 1, n, 0)
instr(SETI, 2, 0, 0)
instr(JLT, 0, 1, 5)
instr(HALT, 0, 0, 0)
instr(COPY, 3, 0, 0)
instr(MULI, 3, 5, 0)
instr(ADDI, 3, 3, 0)
instr(MODI, 3, 9, 0)
instr(ADDR, 2, 3, 0)
instr(ADDI, 0, 1, 0)
instr(JLT, 0, 1, 5)
instr(HALT, 0, 0, 0)
local handlers = {}
handlers[SETI] = {run = function(regs, ins, pc)
  regs[ins.a] = ins.b
  return pc + 1
end}
handlers[ADDR] = {run = function(regs, ins, pc)
  regs[ins.a] = regs[ins.a] + regs[ins.b]
  return pc + 1
end}
handlers[MULI] = {run = function(regs, ins, pc)
  regs[ins.a] = regs[ins.a] * ins.b
  return pc + 1
end}
handlers[ADDI] = {run = function(regs, ins, pc)
  regs[ins.a] = regs[ins.a] + ins.b
  return pc + 1
end}
handlers[MODI] = {run = function(regs, ins, pc)
  regs[ins.a] = regs[ins.a] % ins.b
  return pc + 1
end}
handlers[COPY] = {run = function(regs, ins, pc)
  regs[ins.a] = regs[ins.b]
  return pc + 1
end}
handlers[JLT] = {run = function(regs, ins, pc)
  if regs[ins.a] < regs[ins.b] then return ins.c end
  return pc + 1
end}
handlers[HALT] = {run = function()
  return -1
end}
local regs = {}
for r = 0, 7 do regs[r] = 0 end
local function run()
  local pc = 0
  while pc >= 0 do
    local ins = code[pc]
    pc = handlers[ins.op].run(regs, ins, pc)
  end
  return regs[2]
end
print(string.format("%d", run()))
