-- The LÖVE side of the particle benchmark: one ParticleSystem of N white
-- 8 x 8 pixel particles, emitted one by one on the grid of
-- bench/particles_bench.cpp (100 per row, 8 pixels apart, rows wrapping after
-- the window's height), still and living far longer than the run.
--   love bench/love_particles frame N [FRAMES]   "frame_ms F": the median frame
--   love bench/love_particles check N            "lit L": lit pixels after one frame
--   love bench/love_particles search             "count N ms M": the largest count
--       whose median frame takes at most 16.7 ms, searched as
--       bench/particles_bench.cpp does (doubling from 1,000 up to 65,536, then
--       six halvings of the bracket, 30 timed frames each)
-- FRAMES defaults to 100, after a fifth as many warm-up frames.

local ffi = require("ffi")
local W, H = 800, 600

local ps

local function setup(n)
    local data = love.image.newImageData(1, 1)
    data:setPixel(0, 0, 1, 1, 1, 1)
    local image = love.graphics.newImage(data)
    ps = love.graphics.newParticleSystem(image, n)
    ps:setParticleLifetime(1e9, 1e9)
    ps:setSpeed(0, 0)
    ps:setSizes(8)
    ps:setColors(1, 1, 1, 1)
    for i = 0, n - 1 do
        ps:setPosition(i % 100 * 8 + 4, math.floor(i / 100) * 8 % H + 4)
        ps:emit(1)
    end
end

local function drawFrame()
    love.graphics.clear(0, 0, 0, 1)
    ps:update(1 / 60)
    love.graphics.draw(ps)
end

local function median(t)
    table.sort(t)
    local m = #t
    return (m % 2 == 1) and t[(m + 1) / 2] or (t[m / 2] + t[m / 2 + 1]) / 2
end

local function medianFrameMs(n, timed)
    setup(n)
    local frames = {}
    for i = 1, timed + math.floor(timed / 5) do
        local start = love.timer.getTime()
        love.event.pump()
        for _ in love.event.poll() do end
        drawFrame()
        love.graphics.present()
        if i > math.floor(timed / 5) then frames[#frames + 1] = (love.timer.getTime() - start) * 1000 end
    end
    if ps then ps:release() end
    return median(frames)
end

local BUDGET, RING = 16.7, 65536

local function search()
    local low, high, lowMs = 0, 1000, 0
    while true do
        local ms = medianFrameMs(high, 30)
        if ms > BUDGET then break end
        low, lowMs = high, ms
        if high == RING then break end
        high = math.min(high * 2, RING)
    end
    for _ = 1, 6 do
        if high <= low + 1 then break end
        local mid = math.floor((low + high) / 2)
        local ms = medianFrameMs(mid, 30)
        if ms <= BUDGET then low, lowMs = mid, ms else high = mid end
    end
    print(string.format("count %d ms %.3f", low, lowMs))
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    if args[1] == "search" then
        search()
    elseif args[1] == "check" then
        setup(tonumber(args[2]) or 10000)
        local canvas = love.graphics.newCanvas(W, H)
        love.graphics.setCanvas(canvas)
        drawFrame()
        love.graphics.setCanvas()
        local img = canvas:newImageData()
        local px = ffi.cast("uint8_t*", img:getFFIPointer())
        local lit = 0
        for i = 0, W * H - 1 do
            if bit.bor(px[4 * i], px[4 * i + 1], px[4 * i + 2]) > 8 then lit = lit + 1 end
        end
        print(string.format("lit %d", lit))
    else
        local ms = medianFrameMs(tonumber(args[2]) or 10000, math.max(tonumber(args[3]) or 100, 1))
        print(string.format("frame_ms %.3f", ms))
    end
    io.stdout:flush()
    return function() return 0 end
end
