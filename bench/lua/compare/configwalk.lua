-- A walk d levels down a tree whose shape a settings record gives (fanout,
-- modulus, weight), the record passed down to every call: a child's seed is
-- (seed * 31 + i) % modulus, a leaf scores seed % weight.
local function walk(depth, seed, config)
  if depth == 0 then return seed % config.weight end
  local total = 0
  for i = 0, config.fanout - 1 do
    total = total + walk(depth - 1, (seed * 31 + i) % config.modulus, config)
  end
  return total
end

local d = tonumber(arg[1] or 12)
local config = {fanout = 4, modulus = 1000003, weight = 97}
print(string.format("%d", walk(d, 7, config)))
