# shellcheck shell=bash
# Sourced after bench/common.sh by the comparisons beside LÖVE
# (bench/compare-love*.sh). love_setup TARGET installs love and xvfb with
# apt-get when missing, builds our side's target and starts one X server for
# both sides on the first free display number, which goes when the script
# exits. field reads the programs' "key value" lines.

love_setup() {
    vh_install "command -v love && command -v Xvfb" love xvfb
    vh_build "$1"
    local display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    vh_on_exit "kill $!"
    export DISPLAY=":$display"
    unset SDL_VIDEODRIVER
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
}

field() { awk -v key="$1" '$1 == key { print $2 }'; }
