#!/usr/bin/env bash
# The interpreter beside Lua 5.4 (and LuaJIT with its JIT off, the next
# target), every program as a whole process on each side: our side is
# vh_vm_compare (bench/vm_compare.cpp), theirs bench/lua/compare/<name>.lua.
# Each process is pinned to the same core and timed by CPU time (user +
# system); the order of the sides turns from round to round (each goes first
# in turn). Every run's printed result must equal the other sides'; a
# mismatch stops the script. The summary gives Lua's / ours and LuaJIT's /
# ours (above 1: we are faster).
#
#   bench/compare-lua.sh [build-dir] [program ...]   (ROUNDS, CORE, JOBS: bench/common.sh)
#   SIZE=<n> overrides every program's size, for a quick check
#   PAIRED=1 times ours with the JIT off and on instead (vh_vm_compare --jit):
#            the summary's jit / interp, round by round, above 1 with its whole
#            range above 1 means JIT mode is slower than the interpreter
#            beyond noise
#
# Installs lua5.4 and luajit with apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
shift || true

programs=("$@")
[ ${#programs[@]} -gt 0 ] ||
    programs=(fib sumloop nbody spectralnorm binarytrees stringadd stringconcat append dictstring dictint prefixflips boolsieve reachcells lifegrid queens tinyvm escapetime tak ackermann binomial rangesum evenodd longkeys particles dotproducts horner springs inventory shortestpaths memocollatz wordtally pairsums pricesum wordcount recordwalk ledger payments cellcounts histogram listvisits wordlengths labellengths textwidths namescores digitwidths tagweights padlabels joinwords symbols tagset sparseids stockorders unionroots pricebook permutedsums wordnumbers runningtotals rollinghash digitsums lcgsteps wordfreq categorytotals palettesums eventcounters settingsreads topiccounts pagevisits freshwords cyclesteps statusrows tagruns keywordscan distinctnames ordertotals stopwords linkcrawl scatterids skutable sensorsums lengthhist configreads flagchecks factchains coinsplits legacyids idring permwalk configwalk stepmemo tallyinto wordsinto gridcells callmemo namematch textfill translines fieldrows labelrows hofstadter exprtrees framehistory laddermemo heapsorts subsetsums stackvm tarai delannoy relax joinedkeys gridbfs floatsearch boolwindows colourings quicksorts springnet juliaset numtext handlervm stridesieve zigzag recordcalls entryease entrywindows automaton bestmix bodypairs rayspheres mergesorts knapsacks gridsums recordsums madeflags matmuls pickrecords valuelocals valuetable matrows splitsums tallyscatter itemprobes textcalls tallyscale tallywrap rowprefix rowblend sudokus exprparse lurows listreverse liferows gridpaths rowlife heatswap oncesearch oncedots tribsteps treedescend bintally turnrows slicemeans binsearches statesteps recordmoves tallytext tallycost optionreads chainpaths stairclimbs eventbus gatesteps tallyshuffle tallyspread cellcodes widenumbers rebuiltids rebuiltrows weightedtally sortedlinks regstack cursorscan firstseen windowids eventheap slotholes shelfscans treewalks drawdowns strideprobes pairtally cubicset powerrows labeltrees tagmaxes toggleids stackpops signalroute lexsteps entrynumbers entryrows rollkeys flowlinks rulesteps dfsvisits clampwalk foldsteps textroutes clampsums gcdsums kindswitch statusfilter usernames sensortally bandleaves queueids handleset sessionids drainqueue bracketpairs skuprices tagchecks minutebuckets tenthids verbcodes vocabtally leaveids lastseen partstock leafweights blendsums batchdrain evictids undostack minstack phasewalk optiontally dampstop fallsteps logisticleave savingsplan spiralin quadleave)

if [ -n "${PAIRED:-}" ]; then
    sides=(interp jit)
else
    sides=(ours lua luajit)
    vh_install "command -v lua5.4 && command -v luajit" lua5.4 luajit
fi
vh_build vh_vm_compare
vh_meta figures "CPU seconds (user + system) of each whole process"
vh_meta checked "every run prints the same result as the other sides"

# Programs whose twins need Lua 5.4's 64-bit Ints (wrapping sums, shifts and
# masks), its bitwise operators or its floor division, which LuaJIT lacks:
# only Lua 5.4 runs beside ours.
no_luajit=" palettesums rangesum laddermemo digitsums padlabels splitsums binsearches handleset sessionids drainqueue bracketpairs evictids undostack minstack "

for name in "${programs[@]}"; do
    these=("${sides[@]}")
    if [ -n "${PAIRED:-}" ]; then
        vh_ratio "$name" jit interp
    else
        vh_ratio "$name" lua ours
        if [[ $no_luajit == *" $name "* ]]; then
            these=(ours lua)
        else
            vh_ratio "$name" luajit ours
        fi
    fi
    expected=""
    for ((r = 0; r < vh_rounds; ++r)); do
        for side in $(vh_order "$r" "${these[@]}"); do
            case $side in
                ours | interp) cmd=("$vh_build/bench/vh_vm_compare" "$name") ;;
                jit) cmd=("$vh_build/bench/vh_vm_compare" --jit "$name") ;;
                lua) cmd=(lua5.4 "bench/lua/compare/$name.lua") ;;
                luajit) cmd=(luajit -joff "bench/lua/compare/$name.lua") ;;
            esac
            [ -n "${SIZE:-}" ] && cmd+=("$SIZE")
            vh_time "$name" "$side" "$vh_work/out" "${cmd[@]}"
            got=$(cat "$vh_work/out")
            vh_same "$name ($side)" "$got" "${expected:=$got}"
        done
    done
    echo "$name: $expected"
done
vh_footer
