-- A palette of 200 colour names ("colour-<k>") keyed to packed RGB, and a
-- picture of 5000 pixels naming them; n times over, the pixels' red, green
-- and blue summed by shifts and masks. Prints the three sums, folded
-- (wrapping as 64-bit Ints do).
local n = tonumber(arg[1] or 3000)
local palette, pixels = {}, {}
for k = 0, 199 do palette["colour-" .. tostring(k)] = (k * 2654435761) & 16777215 end
for i = 0, 4999 do pixels[i] = "colour-" .. tostring(i * 7919 % 200) end
local red, green, blue = 0, 0, 0
for _ = 1, n do
  for i = 0, 4999 do
    local rgb = palette[pixels[i]]
    red = red + (rgb >> 16)
    green = green + ((rgb >> 8) & 255)
    blue = blue + (rgb & 255)
  end
end
print(string.format("%d", (red * 1000003 + green) * 1000003 + blue))
