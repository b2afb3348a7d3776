-- A register machine written in Lua runs a program held in a table of
-- instruction records (op, a, b, c) keyed by position, its registers records
-- in a table keyed by number, dispatching on the op: acc = sum of i * i mod 7
-- for i below n. Prints acc.
local n = tonumber(arg[1] or 3000000)
local LOADI, ADD, SUB, MUL, MOD, JLT, JMP, HALT = 0, 1, 2, 3, 4, 5, 6, 7
local code = {}
local at = 1
local function instr(op, a, b, c)
  code[at] = {op = op, a = a, b = b, c = c}
  at = at + 1
end
instr(LOADI, 0, 0, 0)
instr(LOADI, 1, n, 0)
instr(LOADI, 2, 0, 0)
instr(LOADI, 3, 1, 0)
instr(LOADI, 4, 7, 0)
instr(JLT, 0, 1, 8)
instr(HALT, 0, 0, 0)
instr(MUL, 5, 0, 0)
instr(MOD, 5, 5, 4)
instr(ADD, 2, 2, 5)
instr(ADD, 0, 0, 3)
instr(JMP, 6, 0, 0)
local regs = {}
for r = 0, 5 do regs[r] = {v = 0} end
local pc = 1
while true do
  local ins = code[pc]
  local op = ins.op
  if op == LOADI then
    regs[ins.a].v = ins.b
    pc = pc + 1
  elseif op == ADD then
    regs[ins.a].v = regs[ins.b].v + regs[ins.c].v
    pc = pc + 1
  elseif op == SUB then
    regs[ins.a].v = regs[ins.b].v - regs[ins.c].v
    pc = pc + 1
  elseif op == MUL then
    regs[ins.a].v = regs[ins.b].v * regs[ins.c].v
    pc = pc + 1
  elseif op == MOD then
    regs[ins.a].v = regs[ins.b].v % regs[ins.c].v
    pc = pc + 1
  elseif op == JLT then
    if regs[ins.a].v < regs[ins.b].v then pc = ins.c else pc = pc + 1 end
  elseif op == JMP then
    pc = ins.a
  else
    break
  end
end
print(string.format("%d", regs[2].v))
