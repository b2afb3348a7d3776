#!/usr/bin/env bash
# Builds the level collision tree over 100,000 synthetic leaves beside
# Bullet's top-down tree build (btDbvt::optimizeTopDown) and beside the same
# tree built with a full sort at each split (bench/bvh_bench.cpp), pinned to
# one core; prints the medians and the ratios (below 1: ours is faster).
# Then runs our physics world beside Bullet's on the same scenes
# (bench/physics_bench.cpp), each scene's steps split into settling (begun
# while some body was awake) and at rest (begun with every body asleep), and
# rays against levels of about 1,000, 10,000 and 100,000 triangles (hits and
# misses apart, each ray's answer checked against Bullet's). Each round
# alternates which side runs first; medians and ratios are printed.
#
# What differs between the sides, so that the ratios are read for what they
# are: our contacts change linear velocity only (the physics design gives a
# body no angular response to a contact: no inertia tensor, no torque), where
# Bullet runs full rigid-body dynamics (angular impulses and inertia,
# warm-started constraint rows). Our world sees the level only through a
# raycast hook: each body awake or newly asleep casts six level probes a step
# (+-x, +-y, +-z), and up to nine swept rays when it moves far in a step,
# where Bullet tests the level's triangle mesh in its narrow phase. A world at rest replays its last step's stay
# events on our side; Bullet skips its sleeping islands.
# Installs libbullet-dev from Debian when pkg-config does not find Bullet.
#
#   bench/compare-bullet.sh [build-dir] [rounds] [leaves]   (default: build 7 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-7}
leaves=${3:-100000}
core=${VH_BENCH_CORE:-1}

if ! pkg-config --exists bullet; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends libbullet-dev
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vh_bvh_bench vh_physics_bench >/dev/null
taskset -c "$core" "$build/bench/vh_bvh_bench" "$rounds" "$leaves"
taskset -c "$core" "$build/bench/vh_physics_bench" "$rounds"
