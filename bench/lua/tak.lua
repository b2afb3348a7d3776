-- The twin of vh_jit_bench's tak: three arguments, the base case answers one.
local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
assert(tak(30, 20, 10) == 11)
