# shellcheck shell=bash
# Sourced by every comparison in bench/ (bench/compare-*.sh, bench/font-load.sh)
# so that each runs its sides one way and reports them one way. The script
# calls vh_setup first, with the repository root as the current folder.
#
#   build-dir (each script's first argument, build-bench when empty) the
#            build folder: a Release build of only the targets the script
#            runs, never the shared build/ folder; an existing folder of
#            another build type is refused rather than reconfigured
#   JOBS=n   compile jobs for that build (2)
#   CORE=n   the core every timed process is pinned to (1)
#   ROUNDS=n rounds (5, and never fewer)
#
# Every round's figure of every side goes into one file of tab-separated
# lines, "R row side value"; "Q row numerator denominator" asks the summary
# for the ratio of two sides of a row, round by round; "M key text" describes
# the run. Scripts write them with vh_record, vh_ratio and vh_meta; programs
# timed inside one process append their own through bench/round_log.h (the
# file's path is in VH_BENCH_ROUNDS). vh_footer prints the summary that ends
# every script (bench/summary.py): each side's median and range, each ratio's
# median over the rounds and its range, and the load average before and after.

vh_setup() {
    vh_build=${1:-build-bench}
    vh_rounds=${ROUNDS:-5}
    vh_core=${CORE:-1}
    vh_jobs=${JOBS:-2}
    vh_script=bench/$(basename "$0")
    if ! [[ $vh_rounds =~ ^[0-9]+$ ]] || [ "$vh_rounds" -lt 5 ]; then
        echo "ROUNDS must be a whole number, at least 5 (got $vh_rounds)" >&2
        exit 2
    fi
    vh_work=$(mktemp -d)
    vh_cleanup=("rm -rf '$vh_work'")
    trap 'vh_exit' EXIT
    export VH_BENCH_ROUNDS="$vh_work/rounds"
    : >"$VH_BENCH_ROUNDS"
    vh_meta script "$vh_script"
    vh_meta core "$vh_core"
    vh_meta rounds "$vh_rounds"
    vh_meta load_before "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# Runs the cleanups registered with vh_on_exit, last first.
vh_exit() {
    local i
    for ((i = ${#vh_cleanup[@]} - 1; i >= 0; i--)); do eval "${vh_cleanup[i]}" || true; done
}
vh_on_exit() { vh_cleanup+=("$1"); }

# vh_install CHECK PACKAGE...: installs the packages from Debian when the
# command CHECK (one shell word list, run quietly) fails; vh_build then
# configures its folder again, so that targets needing them appear.
vh_install() {
    local check=$1
    shift
    if ! eval "$check" >/dev/null 2>&1; then
        local sudo_cmd=""
        [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
        $sudo_cmd apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "$@"
        vh_installed=1
    fi
}

# vh_build TARGET...: the targets, and only those, in a Release build.
vh_build() {
    local cache="$vh_build/CMakeCache.txt" type
    if [ -f "$cache" ]; then
        type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")
        if [ "$type" != Release ]; then
            echo "$vh_build is a ${type:-default} build; figures come from Release builds: name another folder" >&2
            exit 2
        fi
        if [ -n "${vh_installed:-}" ] && ! cmake "$vh_build" >"$vh_work/configure.log" 2>&1; then
            cat "$vh_work/configure.log" >&2
            exit 1
        fi
    elif ! cmake -S . -B "$vh_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVH_BUILD_TESTS=OFF \
        -DVH_FUZZ_REPLAYS=OFF >"$vh_work/configure.log" 2>&1; then
        cat "$vh_work/configure.log" >&2
        exit 1
    fi
    if ! cmake --build "$vh_build" -j "$vh_jobs" --target "$@" >"$vh_work/build.log" 2>&1; then
        tail -n 40 "$vh_work/build.log" >&2
        exit 1
    fi
    vh_meta build "$vh_build (Release)"
    # The load the timing starts at, the compile behind it.
    vh_meta load_before "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# vh_program TARGET [PATH]: names our side's program in vh_program_path:
# PATH when given (another build, an older revision say), else TARGET built.
# shellcheck disable=SC2034  # vh_program_path is read by the sourcing script
vh_program() {
    if [ -n "${2:-}" ]; then
        vh_program_path=$2
        vh_meta build "our side $2, as given"
    else
        vh_build "$1"
        vh_program_path="$vh_build/bench/$1"
    fi
}

# vh_pinned CMD...: the command on the chosen core.
vh_pinned() { taskset -c "$vh_core" "$@"; }

# vh_time ROW SIDE OUT CMD...: runs the command pinned, its output in OUT
# (errors in OUT.err), and records its CPU seconds (user + system, its
# threads and children included) as this round's figure of SIDE in ROW. A
# command that fails stops the script.
vh_time() {
    local row=$1 side=$2 out=$3 TIMEFORMAT='%3U %3S'
    shift 3
    if ! { time taskset -c "$vh_core" "$@" >"$out" 2>"$out.err"; } 2>"$out.time"; then
        echo "failed: $*" >&2
        cat "$out.err" >&2
        exit 1
    fi
    vh_record "$row" "$side" "$(awk '{ printf "%.3f", $1 + $2 }' "$out.time")"
}

# vh_order ROUND SIDE...: the sides in the order of round ROUND; each round
# starts with the next side, so every side goes first, second, ... in turn.
vh_order() {
    local round=$1 k
    shift
    local sides=("$@")
    for ((k = 0; k < ${#sides[@]}; k++)); do printf '%s ' "${sides[(round + k) % ${#sides[@]}]}"; done
}

# vh_record ROW SIDE VALUE: this round's figure of SIDE in ROW; a side that
# printed no figure stops the script.
vh_record() {
    if ! [[ $3 =~ ^-?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$ ]]; then
        echo "$1: $2 gave no figure ('$3')" >&2
        exit 1
    fi
    printf 'R\t%s\t%s\t%s\n' "$1" "$2" "$3" >>"$VH_BENCH_ROUNDS"
}
vh_ratio() { printf 'Q\t%s\t%s\t%s\n' "$1" "$2" "$3" >>"$VH_BENCH_ROUNDS"; }
vh_meta() { printf 'M\t%s\t%s\n' "$1" "$2" >>"$VH_BENCH_ROUNDS"; }

# vh_same WHAT A B: stops the script unless the two sides' results are equal.
vh_same() {
    if [ "$2" != "$3" ]; then
        echo "$1: the sides disagree: '$2' beside '$3'" >&2
        exit 1
    fi
}

vh_footer() { python3 bench/summary.py "$VH_BENCH_ROUNDS"; }
