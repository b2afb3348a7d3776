-- a(i, j) = 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1), the halving written
-- inline as an integer division, as the other side does it. LuaJIT has no //
-- operator; there the product (always even) is halved by / 2, exact at these
-- sizes. The function is compiled from text so both dialects share one body.
local halve = load("return 3 // 2") and "// 2" or "/ 2"
local a = load("return function(i, j) local ij = i + j return 1.0 / ((ij * (ij + 1)) " .. halve ..
  " + i + 1) end")()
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
