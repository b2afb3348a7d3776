#!/usr/bin/env bash
# The interpreter benchmarks (bench/jit_bench.cpp) with the JIT off and on,
# beside the same algorithms in LuaJIT, every run a whole process pinned to
# one core and timed by CPU time (user + system), the order of the three
# sides turning round by round (each side goes first, second and third in
# turn). The summary gives LuaJIT / JIT (the share of LuaJIT's speed we reach:
# 1 means as fast, 0.5 half as fast) and JIT / interpreter. Each side checks
# its own result against the same known answer (fib 9227465, sum
# 5000000050000000, the spectral norm 1.274224153 to 1e-8, binary-trees' sum
# of checks 14985902, and the answers bench/jit_bench.cpp and bench/lua/
# give the programs of the shapes scripts are written in: a Bool sieve,
# queens by backtracking, escape-time Floats, tak, Ackermann, binomials and
# partitions by recursion, Horner's rule, damped springs, an oscillator by
# position Verlet, gradient descent after a moving target, dot products,
# prefix sums, and small helper functions called in loops: Float blends, an
# Int hash step and an Int clamp; arrays read in loops: a Float blur, a
# histogram and an Int matrix product; Float division by constants:
# Fahrenheit to Celsius, pixel shades; and, written after the engine was
# tuned, subset sums by backtracking, a stack machine over an array of Int
# ops, a grid searched breadth first and a Float grid relaxed, and after
# them graph colouring by backtracking, a register machine calling handlers
# found in a table, a sieve striking in its own function, a Julia set,
# springs joining records, a cellular automaton's generations, a search
# keeping its best array, pairs of bodies and rays against spheres read
# out of arrays of records, and after those a sudoku by backtracking, an
# expression of Int tokens by recursive descent, life on Bool rows and a
# Float matrix factored over its rows (a reversed linked list and shortest
# paths over a heap of records run when PROGRAMS names them), and a
# priority queue of events and a slot table with holes, arrays of records or
# nil handed to the functions that change them, whose twins are
# bench/lua/compare/'s), n-body's
# energy afterwards is printed by every side and must read the same, and a
# failed check stops the script. Installs luajit with apt-get when missing.
#
#   bench/compare-luajit.sh [build-dir]     (ROUNDS, CORE, JOBS: bench/common.sh)
#   PROGRAMS="fib nbody" picks programs; BENCH=path times that vh_jit_bench
#   (an older build, say) instead of building the tree's
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
programs=${PROGRAMS:-fib sumloop nbody spectralnorm binarytrees primes queens escape tak ack choose parts horner springs verlet descent dots prefix mixes hashes clamps subsetsums stackvm gridbfs relax colourings handlervm stridesieve juliaset springnet automaton bestmix bodypairs rayspheres sudokus exprparse liferows lurows eventbus gatesteps weightedtally sortedlinks firstseen windowids eventheap slotholes cubicset powerrows signalroute lexsteps rulesteps usernames sensortally skuprices tagchecks minutebuckets tenthids toggleids leaveids lastseen partstock dampstop fallsteps logisticleave savingsplan spiralin quadleave}
vh_install "command -v luajit" luajit
vh_program vh_jit_bench "${BENCH:-}"
bench=$vh_program_path
vh_meta figures "CPU seconds (user + system) of each whole process"
vh_meta checked "each side's answer against the known one; n-body's energy equal on every side"

# The run just timed must not report an error and must print the line $1.
expect() {
    if cat "$vh_work/out" "$vh_work/out.err" | grep -q "ERROR OCCURRED" || ! grep -q "$1" "$vh_work/out"; then
        echo "$name ($side): an error, or the line '$1' is missing" >&2
        cat "$vh_work/out" "$vh_work/out.err" >&2
        exit 1
    fi
}

for name in $programs; do
    # LuaJIT has no integer division operator, so its spectral-norm halves
    # through math.floor (exact for these sizes).
    script=("bench/lua/$name.lua")
    [ "$name" = spectralnorm ] && script=(bench/lua/spectralnorm-luajit.lua)
    # The interpreter comparison's twin, depth 16, prints the sum of checks.
    [ "$name" = binarytrees ] && script=(bench/lua/compare/binarytrees.lua 16)
    # The programs written after the engine was tuned have only the
    # interpreter comparison's twins, whose default sizes are these.
    [ -f "bench/lua/$name.lua" ] || script=("bench/lua/compare/$name.lua")
    # Some of the second and third such sets run larger here than in the interpreter
    # comparison, where both JITs would finish in a few tens of ms; these
    # are vh_jit_bench's sizes.
    case $name in
        colourings) script+=(25) ;;
        stridesieve) script+=(3000000) ;;
        juliaset) script+=(1800) ;;
        springnet) script+=(150000) ;;
        bodypairs) script+=(15000) ;;
        rayspheres) script+=(700) ;;
        sudokus) script+=(500) ;;
        lurows) script+=(800) ;;
        cubicset) script+=(1000) ;;
        powerrows) script+=(600) ;;
        dampstop) script+=(4000) ;;
        fallsteps) script+=(20000) ;;
        logisticleave | savingsplan | spiralin) script+=(4000) ;;
        quadleave) script+=(8000) ;;
    esac
    # The line every side prints, where the sides print one.
    answer="" lua_answer=""
    [ "$name" = nbody ] && answer="^energy -0.169086185$"
    [ "$name" = binarytrees ] && lua_answer="^14985902$"
    [ "$name" = subsetsums ] && lua_answer="^144531$"
    [ "$name" = stackvm ] && lua_answer="^4999996$"
    [ "$name" = gridbfs ] && lua_answer="^274751400$"
    [ "$name" = automaton ] && lua_answer="^5623050$"
    [ "$name" = bestmix ] && lua_answer="^5043698$"
    [ "$name" = relax ] && answer="^1019.501691472$"
    [ "$name" = colourings ] && lua_answer="^7186224$"
    [ "$name" = handlervm ] && lua_answer="^3999999$"
    [ "$name" = stridesieve ] && lua_answer="^4128490$"
    [ "$name" = juliaset ] && answer="^106364710.467837721$"
    [ "$name" = springnet ] && answer="^-335161.509172618$"
    [ "$name" = bodypairs ] && answer="^-542.814488372$"
    [ "$name" = rayspheres ] && answer="^2627645.030470358$"
    [ "$name" = sudokus ] && lua_answer="^1215031$"
    [ "$name" = exprparse ] && lua_answer="^112821000$"
    [ "$name" = liferows ] && lua_answer="^115$"
    [ "$name" = listreverse ] && lua_answer="^249799950000$"
    [ "$name" = lurows ] && answer="^720750.042664611$"
    [ "$name" = cubicset ] && lua_answer="^23035178$"
    [ "$name" = powerrows ] && answer="^825.000685526$"
    [ "$name" = gridpaths ] && answer="^309760420.199999094$"
    [ "$name" = eventbus ] && lua_answer="^1339337678576$"
    [ "$name" = gatesteps ] && lua_answer="^16250000$"
    [ "$name" = firstseen ] && lua_answer="^948994707$"
    [ "$name" = windowids ] && lua_answer="^15934523129344$"
    [ "$name" = eventheap ] && lua_answer="^5116578197$"
    [ "$name" = slotholes ] && lua_answer="^2508838921534$"
    [ "$name" = signalroute ] && lua_answer="^58309818$"
    [ "$name" = lexsteps ] && lua_answer="^20749997$"
    [ "$name" = rulesteps ] && lua_answer="^50067839$"
    [ "$name" = dictint ] && lua_answer="^499999500000$"
    [ "$name" = dictstring ] && lua_answer="^124999750000$"
    [ "$name" = itemprobes ] && lua_answer="^4999750000$"
    [ "$name" = usernames ] && lua_answer="^1000000$"
    [ "$name" = sensortally ] && lua_answer="^11991996$"
    [ "$name" = skuprices ] && lua_answer="^11248125000$"
    [ "$name" = tagchecks ] && lua_answer="^2000500$"
    [ "$name" = toggleids ] && lua_answer="^3929162450$"
    [ "$name" = leaveids ] && lua_answer="^5909298918$"
    [ "$name" = lastseen ] && lua_answer="^5983277013411$"
    [ "$name" = partstock ] && lua_answer="^198992100$"
    [ "$name" = dampstop ] && lua_answer="^19677184$"
    [ "$name" = fallsteps ] && lua_answer="^22332276$"
    [ "$name" = logisticleave ] && lua_answer="^25503110$"
    [ "$name" = quadleave ] && lua_answer="^24273267$"
    [ "$name" = savingsplan ] && lua_answer="^25240553$"
    [ "$name" = spiralin ] && lua_answer="^21715598$"
    vh_ratio "$name" luajit jit
    vh_ratio "$name" jit interp
    for ((r = 0; r < vh_rounds; r++)); do
        for side in $(vh_order "$r" interp jit luajit); do
            case $side in
                interp | jit)
                    vh_time "$name" "$side" "$vh_work/out" "$bench" --benchmark_filter="^$name/$side/"
                    expect "^$name/$side/"
                    [ -z "$answer" ] || expect "$answer"
                    ;;
                luajit)
                    vh_time "$name" luajit "$vh_work/out" luajit "${script[@]}"
                    [ -z "${lua_answer:-$answer}" ] || expect "${lua_answer:-$answer}"
                    ;;
            esac
        done
    done
done
vh_footer
