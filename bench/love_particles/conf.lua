-- The LÖVE side of the particle benchmark (bench/compare-love-particles.sh):
-- an 800 x 600 window without vsync; modules the scene does not use stay off.
function love.conf(t)
    t.window.width = 800
    t.window.height = 600
    t.window.vsync = 0
    t.window.title = "particles"
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.video = false
end
