#!/bin/sh
# web.sh ROOT JOBS PIXC [--build]: builds the web device into
# ROOT/build-web (the site in build-web/site, node's pixdev in
# build-web/node) and, without --build, serves the site on 127.0.0.1 at a
# free port it prints. PIXC is the native pixc: it writes the game chunk.
set -eu

root=$1
jobs=$2
pixc=$3
out=$root/build-web
# Debian's emscripten finds its node modules (acorn) here, and its node
# must not try the fetch API on files.
export NODE_PATH=/usr/share/nodejs
export NODE_OPTIONS=--no-experimental-fetch

mkdir -p "$out/lua"
# Lua's source, fetched once for the native build, serves both.
if [ -f "$root/build/lua/fetch/ok" ] && [ ! -e "$out/lua/fetch" ]; then
	ln -s "$root/build/lua/fetch" "$out/lua/fetch"
fi
emcmake cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DPIX_HOST_PIXC="$pixc" \
	>"$out/configure.log" 2>&1 || {
	cat "$out/configure.log" >&2
	exit 1
}
cmake --build "$out" -j "$jobs"

# The browser test's driver, pinned by web/browser/package-lock.json.
browser=$root/web/browser
if [ ! -d "$browser/node_modules/playwright-core" ]; then
	(cd "$browser" && npm ci --no-audit --no-fund --loglevel=error) ||
		echo "web: playwright-core could not be installed; the browser test will be skipped" >&2
fi

[ "${4:-}" = --build ] && exit 0
exec node "$root/web/serve.js" "$out/site"
