# Sourced by the comparisons beside LÖVE (bench/compare-love*.sh), with the
# repository root as the current folder. love_setup installs love and xvfb
# with apt-get when missing, builds the given target of our side in the given
# build folder, and starts one X server for both sides on the first free
# display number; it sets `work` to a scratch folder, and the server and the
# folder go when the script exits. field and median read the programs'
# "key value" lines.

love_setup() {
    local build=$1 target=$2
    local missing=""
    command -v love >/dev/null || missing="$missing love"
    command -v Xvfb >/dev/null || missing="$missing xvfb"
    if [ -n "$missing" ]; then
        local sudo_cmd=""
        [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
        $sudo_cmd apt-get update -qq
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends $missing
    fi

    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target "$target" >/dev/null

    local display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    love_xvfb=$!
    work=$(mktemp -d)
    trap 'kill $love_xvfb 2>/dev/null; rm -rf "$work"' EXIT
    export DISPLAY=":$display"
    unset SDL_VIDEODRIVER
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
}

field() { awk -v key="$1" '$1 == key { print $2 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
