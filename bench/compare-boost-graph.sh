#!/usr/bin/env bash
# Runs the navigation path search beside Boost.Graph's astar_search on grid
# graphs of 10,000 and 250,000 waypoints (bench/nav_bench.cpp), timed inside
# one process pinned to one core, the side that goes first alternating from
# round to round; every query's path length is checked against Boost's. Also
# times the graph filter (ours alone). The summary gives ours / Boost's per
# query (below 1: ours is faster). Installs libboost-graph-dev from Debian
# when its A* header is missing.
#
#   bench/compare-boost-graph.sh [build-dir]   (ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
vh_install "test -f /usr/include/boost/graph/astar_search.hpp" libboost-graph-dev
vh_build vh_nav_bench
vh_meta figures "wall time inside the process (one core): us a query, us a filter"
vh_meta checked "every query's path length against Boost's"
vh_pinned "$vh_build/bench/vh_nav_bench" "$vh_rounds"
vh_footer
