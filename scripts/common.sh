# Shared by scripts/test and scripts/run.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 4)

# configure <tree> <cmake args...>: configure build/<tree> once with Ninja.
configure() {
  local tree=$1; shift
  cmake -S "$top" -B "$top/build/$tree" -G Ninja -Wno-dev "$@" >/dev/null
}
build() {
  local tree=$1; shift
  cmake --build "$top/build/$tree" -j "$jobs" "$@"
}
