-- m rounds of a helper that steps x by x = (75x + 74) mod 65537 a hundred
-- times, counting the word "w<x mod 300>" in the table it is given, and
-- answers x. Prints the counts of "w0" .. "w299" weighted by their number,
-- times 1000, plus the number of words.
local function countWords(counts, n, x)
    for _ = 1, n do
        x = (x * 75 + 74) % 65537
        local word = "w" .. string.format("%d", x % 300)
        if counts[word] ~= nil then counts[word] = counts[word] + 1 else counts[word] = 1 end
    end
    return x
end
local m = tonumber(arg[1] or 30000)
local counts = {}
local x = 7
for _ = 1, m do x = countWords(counts, 100, x) end
local total, words = 0, 0
for k = 0, 299 do
    local c = counts["w" .. string.format("%d", k)]
    if c ~= nil then total = total + c * k; words = words + 1 end
end
print(string.format("%d", total * 1000 + words))
