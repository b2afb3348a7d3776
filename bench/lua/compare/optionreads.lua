-- 24 options "opt<k>" holding k; then n steps, each reading three options by
-- constant names (checked there first) and asking for one that is missing.
-- Prints the values read, summed.
local n = tonumber(arg[1] or 10000000)
local options = {}
for k = 0, 23 do options["opt" .. k] = k end
local total = 0
for _ = 1, n do
  if options["opt3"] ~= nil then total = total + options["opt3"] end
  if options["opt11"] ~= nil then total = total + options["opt11"] end
  if options["opt20"] ~= nil then total = total + options["opt20"] end
  if options["opt99"] ~= nil then total = total + 1 end
end
print(string.format("%d", total))
