-- The LÖVE side of the world-quad benchmark: the quads of
-- bench/world_quads_bench.cpp kept as 84-byte integer records, turned into
-- the vertices of one Mesh and drawn every frame.
--   love bench/love_world_quads rebuild N [FRAMES]   refill from the records each frame
--   love bench/love_world_quads check N     lit pixels after one frame
-- Prints "frame_ms F call_ms C" (medians of FRAMES frames, default 100, after
-- a fifth as many warm-up frames; C is the refill and upload alone) or "lit L".

local ffi = require("ffi")
ffi.cdef([[
typedef struct { uint32_t textureId; int32_t position[4][3]; int32_t uv[4][2]; } WorldQuadRecord;
typedef struct { float x, y, u, v; uint8_t r, g, b, a; } MeshVertex;
]])

local W, H, QUAD, TEXELS = 800, 600, 4, 16

local function makeRecords(n, shift)
    local records = ffi.new("WorldQuadRecord[?]", n)
    local corners = { { 0, 0 }, { QUAD, 0 }, { 0, QUAD }, { QUAD, QUAD } }
    local texels = { { 0, 0 }, { TEXELS, 0 }, { 0, TEXELS }, { TEXELS, TEXELS } }
    for i = 0, n - 1 do
        local x, y = i % 100 * 8 + shift, math.floor(i / 100) * 6 % 594
        local r = records[i]
        r.textureId = 1
        for k = 0, 3 do
            r.position[k][0] = x + corners[k + 1][1]
            r.position[k][1] = y + corners[k + 1][2]
            r.position[k][2] = 0
            r.uv[k][0] = texels[k + 1][1]
            r.uv[k][1] = texels[k + 1][2]
        end
    end
    return records
end

local n, image, mesh, vertexData, vertices, records

local function setup(count)
    n = count
    local data = love.image.newImageData(TEXELS, TEXELS)
    data:mapPixel(function() return 1, 1, 1, 1 end)
    image = love.graphics.newImage(data)
    mesh = love.graphics.newMesh(4 * n, "triangles", "stream")
    local map = {}
    for q = 0, n - 1 do
        local b = 4 * q + 1
        for _, k in ipairs({ 0, 1, 2, 2, 1, 3 }) do map[#map + 1] = b + k end
    end
    mesh:setVertexMap(map)
    mesh:setTexture(image)
    vertexData = love.data.newByteData(4 * n * ffi.sizeof("MeshVertex"))
    vertices = ffi.cast("MeshVertex*", vertexData:getFFIPointer())
    records = { makeRecords(n, 0), makeRecords(n, 1) }
end

-- Records to vertices, then into the Mesh.
local function refill(which)
    local src = records[which]
    local invW, invH = 1 / TEXELS, 1 / TEXELS
    for q = 0, n - 1 do
        local r = src[q]
        for k = 0, 3 do
            local v = vertices[4 * q + k]
            v.x, v.y = r.position[k][0], r.position[k][1]
            v.u, v.v = r.uv[k][0] * invW, r.uv[k][1] * invH
            v.r, v.g, v.b, v.a = 255, 255, 255, 255
        end
    end
    mesh:setVertices(vertexData)
end

local function frame(which)
    local start = love.timer.getTime()
    love.event.pump()
    for _ in love.event.poll() do end
    love.graphics.clear(0, 0, 0, 1)
    local callStart = love.timer.getTime()
    refill(which)
    local callEnd = love.timer.getTime()
    love.graphics.draw(mesh)
    love.graphics.present()
    return (love.timer.getTime() - start) * 1000, (callEnd - callStart) * 1000
end

local function median(t)
    table.sort(t)
    local m = #t
    return (m % 2 == 1) and t[(m + 1) / 2] or (t[m / 2] + t[m / 2 + 1]) / 2
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    setup(tonumber(args[2]) or 10000)
    if args[1] == "check" then
        local canvas = love.graphics.newCanvas(W, H)
        love.graphics.setCanvas(canvas)
        love.graphics.clear(0, 0, 0, 1)
        refill(1)
        love.graphics.draw(mesh)
        love.graphics.setCanvas()
        local img = canvas:newImageData()
        local px = ffi.cast("uint8_t*", img:getFFIPointer())
        local lit = 0
        for i = 0, W * H - 1 do
            if bit.bor(px[4 * i], px[4 * i + 1], px[4 * i + 2]) > 8 then lit = lit + 1 end
        end
        print(string.format("lit %d", lit))
    else
        local TIMED = math.max(tonumber(args[3]) or 100, 1)
        local WARMUP = math.floor(TIMED / 5)
        local frames, calls = {}, {}
        for i = 1, WARMUP + TIMED do
            local f, c = frame(i % 2 + 1)
            if i > WARMUP then
                frames[#frames + 1] = f
                calls[#calls + 1] = c
            end
        end
        print(string.format("frame_ms %.3f call_ms %.3f", median(frames), median(calls)))
    end
    io.stdout:flush()
    return function() return 0 end
end
