#!/bin/sh
# fuzz.sh [SECONDS]: builds the fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for SECONDS
# (default 60) over its corpus, printing executions and wall time.  Lua's
# internal assertions and API checks are on in this build (PIX_LUA_ASSERT),
# so a value read as a type it does not have aborts the run at once.
#
# Seeds are made here, never committed: pixc compiles the repository's Lua
# files, Lua's own test programs and the Lua code of Debian's Lua packages.
# Each fuzzer's corpus grows in build-fuzz/corpus/NAME from run to run; a
# crashing input is left in build-fuzz/crashes/ and the script fails.
# Each input a fuzzer ever crashed on is kept as a regression case in
# fuzz/regress/ (hexadecimal text), replayed by the ordinary test suite.
set -eu

secs=${1:-60}
case $secs in
'' | *[!0-9]*) echo "usage: fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

for tool in clang clang++; do
	command -v $tool >/dev/null 2>&1 || { echo "fuzz: $tool is missing (install clang)" >&2; exit 1; }
done

mkdir -p "$out"
sh "$root/scripts/configure.sh" "$out" \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
	-DPIX_SANITIZE=ON -DPIX_FUZZ=ON >"$out/build.log" 2>&1 ||
	{ cat "$out/build.log" >&2; exit 1; }
cmake --build "$out" -j "$jobs" --target fuzz_load fuzz_run fuzz_dir pixc >"$out/build.log" 2>&1 ||
	{ tail -40 "$out/build.log" >&2; exit 1; }

# Seeds: every chunk pixc writes for the Lua sources at hand.
export ASAN_OPTIONS=detect_leaks=0
seeds=$out/seeds
rm -rf "$seeds"
mkdir -p "$seeds/chunk" "$seeds/dir" "$out/crashes"
n=0
for f in $(find "$root" -path "$root/build*" -prune -o -name '*.lua' -print) \
	"$out"/lua/fetch/lua5.1-5.1.5/test/*.lua \
	$(find /usr/share/lua/5.1 -name '*.lua' 2>/dev/null | sort | head -40); do
	[ -f "$f" ] || continue
	n=$((n + 1))
	"$out/bin/pixc" -o "$seeds/chunk/$n.chunk" "$f" 2>/dev/null || rm -f "$seeds/chunk/$n.chunk"
done
# Directory trials: a few calls on the sound directory, no damage.
printf '\000\002\001\007\000\000\000\000' >"$seeds/dir/find"
printf '\000\002\001\000\114\021\002\000' >"$seeds/dir/set"
printf '\001\010\000\377\001\001\000\000\000\000' >"$seeds/dir/damaged"

status=0
for name in load run dir; do
	case $name in dir) seed=$seeds/dir ;; *) seed=$seeds/chunk ;; esac
	corpus=$out/corpus/$name
	mkdir -p "$corpus"
	log=$out/$name.log
	start=$(date +%s)
	"$out/fuzz/fuzz_$name" "$corpus" "$seed" -max_total_time="$secs" -timeout=10 \
		-rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
		-artifact_prefix="$out/crashes/$name-" >"$log" 2>&1 || status=1
	end=$(date +%s)
	execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
	echo "fuzz_$name: ${execs:-?} executions in $((end - start)) s, corpus $(ls "$corpus" | wc -l) inputs"
	if grep -q 'ERROR: \|runtime error:\|==ERROR' "$log"; then
		status=1
		grep -m 5 'ERROR\|runtime error\|dir_fuzz:' "$log" >&2
		echo "fuzz_$name: crash input in $out/crashes/" >&2
	fi
done
exit $status
