-- 2000 pages of 4 links each, link i naming page i * 7919 mod 2000 as the
-- text "page/<k>" beside that page's number; n walks, breadth first from
-- page r mod 2000, a page's links taken in order and each link new to the
-- walk's set of links (a new set per walk) queued. Prints the links queued
-- over all walks.
local function crawl(n)
  local links, targets = {}, {}
  for i = 0, 7999 do
    local t = (i * 7919) % 2000
    links[i] = "page/" .. t
    targets[i] = t
  end
  local total = 0
  for r = 0, n - 1 do
    local visited, queue = {}, {r % 2000}
    local head, tail = 1, 1
    while head <= tail do
      local page = queue[head]
      head = head + 1
      for j = 0, 3 do
        local slot = page * 4 + j
        local link = links[slot]
        if visited[link] == nil then
          visited[link] = true
          tail = tail + 1
          queue[tail] = targets[slot]
          total = total + 1
        end
      end
    end
  end
  return total
end
print(string.format("%d", crawl(tonumber(arg[1] or 300))))
