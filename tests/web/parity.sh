#!/bin/sh
# parity.sh NATIVEBIN NODEDIR EXAMPLES: the web device under node gives the
# native device's reports, standard output, standard error and exit status
# byte for byte: every example with its key script (and its golden report),
# the game played from a long key script, and a script that ends in "ERR"
# (pixdev's line that explains it aside).
set -u

abs() { (cd "$1" && pwd); }
native=$(abs "$1")/pixdev
web=$(abs "$2")/pixdev
examples=$(abs "$3")
[ -x "$web" ] || { echo "parity: $web is not built (./pix web --build)" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pixweb.XXXXXX")
[ -n "${PIXWEB_KEEP:-}" ] || trap 'rm -rf "$tmp"' EXIT
failed=0

# same NAME ARGS...: one fresh image each, the run's outputs compared.
same() {
	name=$1; shift
	was=$failed
	failed=0
	mkdir -p "$tmp/n/$name" "$tmp/w/$name"
	(cd "$tmp/n/$name" && "$native" run --headless --image device.img --report report "$@" \
		>stdout 2>stderr; echo "exit $?" >status)
	(cd "$tmp/w/$name" && "$web" run --headless --image device.img --report report "$@" \
		>stdout 2>stderr; echo "exit $?" >status)
	# The out-of-memory line comes over the host channel, which the web
	# device has not: it is left out of the native standard error.
	perl -0pi -e 's/\npixdev: out of memory \(ERR\) at [^\n]*\n//' "$tmp/n/$name/stderr"
	for f in report stdout stderr status; do
		if ! cmp -s "$tmp/n/$name/$f" "$tmp/w/$name/$f"; then
			echo "FAIL $name: $f differs (native, then web):"
			diff "$tmp/n/$name/$f" "$tmp/w/$name/$f" | head -20
			failed=1
		fi
	done
	[ $failed -eq 0 ] && echo "ok   $name"
	[ $was -eq 0 ] || failed=1
}

for lua in "$examples"/*.lua; do
	ex=$(basename "$lua" .lua)
	same "$ex" --keys "$examples/$ex.keys" "$lua"
	if ! cmp -s "$tmp/w/$ex/report" "$examples/$ex.report"; then
		echo "FAIL $ex: the web report is not the golden one"
		failed=1
	fi
done

# The game from the launcher, played from a long key script.
keys=$tmp/game.keys
sh "$(dirname "$0")/gamekeys.sh" >"$keys"
same game-long --keys "$keys" --until 90000 launcher

# A script that runs out of memory: the device's message is "ERR".
printf 'local t = {}\nfor i = 1, 100000000 do t[i] = {i, i} end\n' >"$tmp/hog.lua"
same err --no-wait "$tmp/hog.lua"
grep -q 'ERR' "$tmp/w/err/stderr" || { echo "FAIL err: the run did not end in ERR"; failed=1; }

# Options the web device does not have are refused with status 2, each
# with a message, and nothing runs.
for opt in "--timeout 5" "--random 1,2,3" "--realtime" "--watch" "--frob" "--report -" "-"; do
	mkdir -p "$tmp/refused"
	# shellcheck disable=SC2086
	(cd "$tmp/refused" && "$web" run --headless --image device.img $opt "$examples/hello.lua" \
		>stdout 2>stderr)
	rc=$?
	if [ $rc -ne 2 ] || [ ! -s "$tmp/refused/stderr" ] || [ -s "$tmp/refused/stdout" ]; then
		echo "FAIL refused $opt: status $rc, stderr '$(cat "$tmp/refused/stderr")'"
		failed=1
	else
		echo "ok   refused $opt"
	fi
done

exit $failed
