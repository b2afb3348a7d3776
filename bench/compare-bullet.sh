#!/usr/bin/env bash
# Builds the level collision tree over 100,000 synthetic leaves beside
# Bullet's top-down tree build (btDbvt::optimizeTopDown) and beside the same
# tree built with a full sort at each split (bench/bvh_bench.cpp). Then runs
# our physics world beside Bullet's on the same scenes
# (bench/physics_bench.cpp), each scene's steps split into settling (begun
# while some body was awake) and at rest (begun with every body asleep);
# Bullet runs with its defaults ("bullet", every body's bounds updated each
# step) and with setForceUpdateAllAabbs(false) ("bullet-noforce", its own
# setting for resting worlds). Then rays against levels of about 1,000,
# 10,000 and 100,000 triangles (hits and misses apart, each ray's answer
# checked against Bullet's). Everything is timed inside the two programs,
# each pinned to one core; the sides take turns at going first from round to
# round. The summary gives ours / Bullet's (below 1: ours is faster).
#
# What differs between the sides, so that the ratios are read for what they
# are: our contacts change linear velocity only (the physics design gives a
# body no angular response to a contact: no inertia tensor, no torque), where
# Bullet runs full rigid-body dynamics (angular impulses and inertia,
# warm-started constraint rows). Our world sees the level only through a
# raycast hook: each body awake or newly asleep casts six level probes a step
# (+-x, +-y, +-z), and up to nine swept rays when it moves far in a step,
# where Bullet tests the level's triangle mesh in its narrow phase. A world
# at rest replays its last step's stay events on our side; Bullet skips its
# sleeping islands. Installs libbullet-dev from Debian when pkg-config does
# not find Bullet.
#
#   bench/compare-bullet.sh [build-dir] [leaves]   (default 100000 leaves; ROUNDS, CORE, JOBS: bench/common.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/common.sh
. bench/common.sh
vh_setup "${1:-}"
leaves=${2:-100000}
vh_install "pkg-config --exists bullet" libbullet-dev
vh_build vh_bvh_bench vh_physics_bench
vh_meta figures "wall time inside each program (one core): ms a tree build, us a step, ns a ray"
vh_meta checked "each tree holds every leaf once with Bullet's root box; scene outcomes (check column); every ray's hit and distance"
vh_pinned "$vh_build/bench/vh_bvh_bench" "$vh_rounds" "$leaves"
vh_pinned "$vh_build/bench/vh_physics_bench" "$vh_rounds"
vh_footer
