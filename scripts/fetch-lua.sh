#!/bin/sh
# fetch-lua.sh DIR: puts Lua 5.1.5's sources, with Debian's patches applied,
# under DIR/lua5.1-5.1.5 and prints that path.
#
# The sources come from Debian's source package through a private sources
# list derived from the system's own (every "deb" entry turned into
# "deb-src"), with apt state kept under DIR, so the system's apt setup is
# left as it is.  The upstream tarball's SHA-256 is checked before
# anything is unpacked.  A second run finds DIR/ok and fetches nothing.
set -eu

. "$(cd "$(dirname "$0")" && pwd)/aptlog.sh"

SHA256=2640fc56a795f29d28ef15e13c34a47e223960b0240e8cb0a82d9b0738695333
ORIG=lua5.1_5.1.5.orig.tar.gz

[ $# -eq 1 ] || { echo "usage: fetch-lua.sh DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
src=$dir/lua5.1-5.1.5

if [ -f "$dir/ok" ] && [ -f "$src/src/lapi.c" ]; then
	echo "$src"
	exit 0
fi
for tool in apt-get dpkg-source sha256sum; do
	command -v $tool >/dev/null 2>&1 || {
		echo "fetch-lua: $tool is missing (install apt and dpkg-dev)" >&2
		exit 1
	}
done

# The private sources list.
apt=$dir/apt
rm -rf "$apt" "$src" "$dir/ok"
mkdir -p "$apt/sources" "$apt/lists/partial" "$apt/cache/archives/partial"
n=0
for f in /etc/apt/sources.list.d/*.sources; do
	[ -f "$f" ] || continue
	n=$((n + 1))
	sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources/$n.sources"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
	[ -f "$f" ] || continue
	n=$((n + 1))
	sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt/sources/$n.list"
done
[ $n -gt 0 ] || { echo "fetch-lua: no apt sources configured" >&2; exit 1; }

aptget() {
	LC_ALL=C apt-get -q -o Dir::Etc::SourceList=/dev/null \
		-o Dir::Etc::SourceParts="$apt/sources" \
		-o Dir::State::Lists="$apt/lists" \
		-o Dir::Cache="$apt/cache" "$@"
}

echo "fetch-lua: fetching Debian's lua5.1 source package" >&2
aptget update >"$apt/update.log" 2>&1 || {
	cat "$apt/update.log" >&2
	echo "fetch-lua: apt-get update failed" >&2
	exit 1
}
mkdir -p "$dir/pkg"
# update's status is 0 even when every download failed: its log has why.
(cd "$dir/pkg" && rm -f ./* && aptget source --download-only lua5.1) >"$apt/source.log" 2>&1 ||
	apt_fail fetch-lua "apt-get source lua5.1 failed" "$apt/update.log" "$apt/source.log"

got=$(sha256sum "$dir/pkg/$ORIG" | cut -d' ' -f1)
if [ "$got" != "$SHA256" ]; then
	echo "fetch-lua: $ORIG has SHA-256 $got, expected $SHA256" >&2
	exit 1
fi

# Unpacks the upstream tarball and applies Debian's patches.
(cd "$dir/pkg" && dpkg-source -x ./*.dsc "$src") >"$apt/unpack.log" 2>&1 || {
	cat "$apt/unpack.log" >&2
	echo "fetch-lua: dpkg-source could not unpack the package" >&2
	exit 1
}
[ -f "$src/src/lapi.c" ] || { echo "fetch-lua: no src/lapi.c in $src" >&2; exit 1; }
echo "$SHA256" >"$dir/ok"
echo "$src"
