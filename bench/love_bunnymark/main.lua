-- The LÖVE side of the bunnymark: the scene of bench/bunnymark.cpp, the same
-- integer motion from the same Park-Miller start state, the same search.
--   love bench/love_bunnymark search fill|clip
--   love bench/love_bunnymark check N FRAMES
--   love bench/love_bunnymark time fill|clip N [FRAMES]   (median frame, for profiling)

local W, H, BW, BH = 800, 600, 26, 37
local MAXX, MAXY = W - BW, H - BH
local WARMUP, TIMED, BUDGET = 30, 120, 16.7

local seed = 42
local function nextRandom()
    seed = seed * 16807 % 2147483647
    return seed
end

local xs, ys, vxs, vys = {}, {}, {}, {}
local count = 0
local function ensure(n)
    for i = count + 1, n do
        xs[i] = nextRandom() % MAXX
        ys[i] = nextRandom() % MAXY
        vxs[i] = nextRandom() % 10 - 5
        vys[i] = nextRandom() % 10 - 5
    end
    if n > count then count = n end
end

local function bunnyImage()
    local data = love.image.newImageData(BW, BH)
    for y = 0, BH - 1 do
        for x = 0, BW - 1 do
            local a = (x + y < 4) and 0 or 255
            data:setPixel(x, y, (x * 9 % 256) / 255, (y * 6 % 256) / 255, 200 / 255, a / 255)
        end
    end
    return love.graphics.newImage(data)
end

local image, clip

local function frame(n)
    love.event.pump()
    for _ in love.event.poll() do end
    love.graphics.setScissor()
    love.graphics.clear(0, 0, 0, 1)
    if clip then love.graphics.setScissor(0, 0, 2, 2) end
    local draw = love.graphics.draw
    for i = 1, n do
        local x, y, vx, vy = xs[i] + vxs[i], ys[i] + vys[i], vxs[i], vys[i]
        vy = vy + 1
        if x > MAXX then vx = -vx; x = MAXX end
        if x < 0 then vx = -vx; x = 0 end
        if y > MAXY then vy = -vy; y = MAXY end
        if y < 0 then vy = 0; y = 0 end
        xs[i], ys[i], vxs[i], vys[i] = x, y, vx, vy
        draw(image, x, y)
    end
    love.graphics.present()
end

local function timedFrame(n)
    local start = love.timer.getTime()
    frame(n)
    return (love.timer.getTime() - start) * 1000
end

local function medianFrameMs(n, timed)
    timed = timed or TIMED
    ensure(n)
    for _ = 1, WARMUP do timedFrame(n) end
    local times = {}
    for i = 1, timed do times[i] = timedFrame(n) end
    table.sort(times)
    local half = math.floor(timed / 2)
    if timed % 2 == 1 then return times[half + 1] end
    return (times[half] + times[half + 1]) / 2
end

local function search()
    local emptyMs = medianFrameMs(0)
    local low, high, lowMs = 0, 1000, 0
    while true do
        local ms = medianFrameMs(high)
        if ms >= BUDGET or high >= 4194304 then break end
        low, lowMs, high = high, ms, high * 2
    end
    for _ = 1, 6 do
        local mid = math.floor((low + high) / 2)
        local ms = medianFrameMs(mid)
        if ms < BUDGET then low, lowMs = mid, ms else high = mid end
    end
    print(string.format("count %d ms %.3f empty %.3f", low, lowMs, emptyMs))
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    image = bunnyImage()
    if args[1] == "search" then
        clip = args[2] == "clip"
        search()
    elseif args[1] == "time" then
        clip = args[2] == "clip"
        local n, frames = tonumber(args[3]) or 10000, math.max(1, tonumber(args[4]) or TIMED)
        print(string.format("ms %.3f", medianFrameMs(n, frames)))
    else
        local n, frames = tonumber(args[2]) or 1000, tonumber(args[3]) or 200
        ensure(n)
        for _ = 1, frames do frame(n) end
        local sum = 0
        for i = 1, n do sum = sum + xs[i] + 3 * ys[i] end
        print(string.format("checksum %d", sum))
    end
    io.stdout:flush()
    return function() return 0 end
end
