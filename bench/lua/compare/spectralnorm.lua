-- Integer halving through floor division (math.floor for LuaJIT, which has
-- no // operator); exact at these sizes.
local idiv = load("return function(a) return a // 2 end")
local half = idiv and idiv() or function(a) return math.floor(a / 2) end
local function a(i, j) local ij = i + j return 1.0 / (half(ij * (ij + 1)) + i + 1) end
local function mulAv(n, v, av)
  for i = 0, n - 1 do local s = 0.0 for j = 0, n - 1 do s = s + a(i, j) * v[j] end av[i] = s end
end
local function mulAtv(n, v, atv)
  for i = 0, n - 1 do local s = 0.0 for j = 0, n - 1 do s = s + a(j, i) * v[j] end atv[i] = s end
end
local function mulAtAv(n, v, out, tmp) mulAv(n, v, tmp) mulAtv(n, tmp, out) end
local n = tonumber(arg[1] or 1000)
local u, v, t = {}, {}, {}
for i = 0, n - 1 do u[i] = 1.0 v[i] = 0.0 t[i] = 0.0 end
for _ = 1, 10 do mulAtAv(n, u, v, t) mulAtAv(n, v, u, t) end
local vBv, vv = 0.0, 0.0
for i = 0, n - 1 do vBv = vBv + u[i] * v[i] vv = vv + v[i] * v[i] end
print(string.format("%0.9f", math.sqrt(vBv / vv)))
