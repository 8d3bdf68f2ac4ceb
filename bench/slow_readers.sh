#!/usr/bin/env bash
# The service manager's memory while one process holds 100 connections that
# send requests and never read the replies, and after they close.
#
#   bench/slow_readers.sh [tree] [connections]
#
# tree: a build tree with the transport's test helpers (default build/reltest,
# configured with -DCMAKE_BUILD_TYPE=Release -DSTB_BUILD_TESTS=ON; build the
# targets hwservicemanager and hidl_raw_peer). HWSM=<path> runs another
# hwservicemanager against the same peer. Prints the daemon's resident memory
# (KiB) at the start, its peak, with the connections open, and 3 s after they
# closed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-$top/build/reltest}
count=${2:-100}
hwsm=${HWSM:-$tree/platform/hidl/hwservicemanager}
peer=$tree/platform/hidl/hidl_raw_peer
work=$(mktemp -d /tmp/slow-readers.XXXXXX)
export STB_HWSM_DIR=$work/hwsm
kib() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
"$hwsm" > "$work/sm.out" 2> "$work/sm.err" &
sm=$!
trap 'kill $sm 2>/dev/null; kill ${slow:-0} 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q listening "$work/sm.out" && break; sleep 0.05; done
sleep 0.5
start=$(kib $sm VmRSS)
"$peer" slow-readers "$count" > "$work/peer.out" 2> /dev/null &
slow=$!
for _ in $(seq 600); do grep -q blocked "$work/peer.out" && break; sleep 0.1; done
open=$(kib $sm VmRSS)
kill $slow; wait $slow 2>/dev/null || true
sleep 3
echo "start $start KiB, peak $(kib $sm VmHWM) KiB, with $count slow readers $open KiB, after they closed $(kib $sm VmRSS) KiB"
