#!/usr/bin/env bash
# Runs the navigation path search beside Boost.Graph's astar_search on grid
# graphs of 10,000 and 250,000 waypoints (bench/nav_bench.cpp), pinned to one
# core, rounds alternating, medians per query and the ratio; every query's
# path length is checked against Boost's. Also times the graph filter.
# Installs libboost-graph-dev from Debian when its A* header is missing.
#
#   bench/compare-boost-graph.sh [build-dir] [rounds]   (default: build 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-7}
core=${VH_BENCH_CORE:-1}

if [ ! -f /usr/include/boost/graph/astar_search.hpp ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends libboost-graph-dev
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vh_nav_bench >/dev/null
taskset -c "$core" "$build/bench/vh_nav_bench" "$rounds"
