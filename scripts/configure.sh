#!/bin/sh
# configure.sh DIR [CMAKE-OPTIONS]: configures the build tree DIR unless its
# last configure finished.
#
# cmake writes CMakeCache.txt even when configuring fails, so the cache
# alone does not tell a usable tree. DIR/pix-configured is written only
# after a configure that ended well, and removed before each one: a tree
# whose configure failed (a compiler missing, the network down during the
# Lua fetch) is configured again on the next run. Once the tree is usable,
# the build itself re-runs cmake when a CMakeLists.txt changes.
set -eu

[ $# -ge 1 ] || { echo "usage: configure.sh DIR [CMAKE-OPTIONS]" >&2; exit 2; }
dir=$1
shift
[ -f "$dir/pix-configured" ] && exit 0
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$dir"
rm -f "$dir/pix-configured"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
: >"$dir/pix-configured"
