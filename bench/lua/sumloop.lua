local function sum(n) local s = 0 for i = 1, n do s = s + i end return s end
assert(sum(100000000) == 5000000050000000)
