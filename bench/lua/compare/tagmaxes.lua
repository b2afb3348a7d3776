-- A tree of calls n deep whose every call hands a record of settings (a step
-- and a modulus, read at every call) and a text (never read) to both halves,
-- with a running value: the left half goes on at acc + step, the right at
-- acc * 3 mod the modulus; a leaf returns its value, and each call the larger
-- of its halves'. Prints the root's value.
local function pick(cfg, tag, d, acc)
  if d == 0 then return acc end
  local left = pick(cfg, tag, d - 1, acc + cfg.step)
  local right = pick(cfg, tag, d - 1, acc * 3 % cfg.modulus)
  if left < right then return right end
  return left
end

local n = tonumber(arg[1] or 23)
local cfg = { step = 7, modulus = 1009 }
print(string.format("%d", pick(cfg, "tag", n, 1)))
