#!/bin/sh
# web_bench.sh ROOT: the web device's figures: the headless game under
# node against the native device (ticks a wall second, median of 3, with
# and without the start-up of a run), the
# size of the site and of an exported HTML file, and (when chromium and
# playwright-core are there) the game's pace and the page's CPU share in
# chromium (pace.js). Figures are printed, not asserted.
set -eu
root=$(cd "$1" && pwd)
native=$root/build/bin/pixdev
web=$root/build-web/node/pixdev
site=$root/build-web/site
[ -x "$web" ] || { echo "web bench: build-web is not built (./pix web --build)"; exit 0; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixwebbench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
sh "$root/tests/web/gamekeys.sh" >"$tmp/game.keys"

now() { date +%s.%N; }
# timed PIXDEV ARGS...: the median of three wall times of a headless run
timed() {
	p=$1; shift
	for i in 1 2 3; do
		rm -f "$tmp/d.img"
		a=$(now)
		"$p" run --headless --image "$tmp/d.img" "$@" >/dev/null 2>&1 || true
		b=$(now)
		echo "$b - $a" | bc -l
	done | sort -n | sed -n 2p
}
printf 'local n = 0\n' >"$tmp/none.lua"
sn=$(timed "$native" --until 1 "$tmp/none.lua")
sw=$(timed "$web" --until 1 "$tmp/none.lua")
tn=$(timed "$native" --keys "$tmp/game.keys" --report "$tmp/r" --until 60000 launcher)
tw=$(timed "$web" --keys "$tmp/game.keys" --report "$tmp/r" --until 60000 launcher)
printf 'local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\nlocal x = fib(30)\n' >"$tmp/fib.lua"
fn=$(timed "$native" --no-wait "$tmp/fib.lua")
fw=$(timed "$web" --no-wait "$tmp/fib.lua")
ticks=$((60000 * 64 / 1000))
printf '%-34s %10s %10s %7s\n' figure web native ratio
printf '%-34s %10.0f %10.0f %7.2f\n' "start-up of a trivial run, ms" \
	"$(echo "$sw * 1000" | bc -l)" "$(echo "$sn * 1000" | bc -l)" "$(echo "$sw / $sn" | bc -l)"
printf '%-34s %10.0f %10.0f %7.2f\n' "headless game, ticks a wall second" \
	"$(echo "$ticks / $tw" | bc -l)" "$(echo "$ticks / $tn" | bc -l)" "$(echo "$tn / $tw" | bc -l)"
printf '%-34s %10.0f %10.0f %7.2f\n' "the same, start-up taken off" \
	"$(echo "$ticks / ($tw - $sw)" | bc -l)" "$(echo "$ticks / ($tn - $sn)" | bc -l)" \
	"$(echo "($tn - $sn) / ($tw - $sw)" | bc -l)"
printf '%-34s %10.0f %10.0f %7.2f\n' "a script computing fib(30), ms" \
	"$(echo "$fw * 1000" | bc -l)" "$(echo "$fn * 1000" | bc -l)" "$(echo "$fw / $fn" | bc -l)"
printf '%-34s %10s\n' "site (build-web/site), bytes" "$(cat "$site"/* | wc -c)"
"$root/build/bin/pixdev" export "$root/examples/game.lua" -o "$tmp/game.html" >/dev/null
printf '%-34s %10s\n' "exported game.html, bytes" "$(wc -c <"$tmp/game.html")"
node "$(dirname "$0")/pace.js" "$site" 20 || true
