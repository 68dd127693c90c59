#!/bin/sh
# bench.sh BUILD: the tables of the figures the project keeps targets for,
# then every other benchmark binary under BUILD/bench in full.
#
# The VM's table (engine_bench): each program of bench/engine run as a
# user runs it, `pixdev run --headless` on PIXVM, against Debian's stock
# lua5.1 and luajit's interpreter (`luajit -joff`), alternating, pinned to
# one CPU, CPU time with each one's start-up subtracted and reported apart;
# beside it the in-process figure of PIXVM's VM; the ratios over lua5.1's
# and their geometric means. Then the headless game's frames per wall
# second (in process, and under pixdev with and without --report), the
# start-up of a headless trivial run against `lua5.1 -e ''`,
# the time from a stop signal to the end of a run that loops without calls,
# the window's CPU share and memory at speed 1 (needs Xvfb), and the web
# device's figures (bench/web) where it is built. A target that is missed
# says MISSED; the figures are printed, not asserted.
set -eu
build=$1
b=$build/bench
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
if ! command -v lua5.1 >/dev/null 2>&1; then
	echo "bench: installing Debian's lua5.1, the baseline"
	DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends lua5.1
fi
# luajit is wanted by the benchmark alone, and only for a column of it.
if ! command -v luajit >/dev/null 2>&1; then
	echo "bench: installing Debian's luajit, for the luajit -joff column"
	DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends luajit ||
		echo "bench: luajit could not be installed: the luajit -joff column is left out"
fi

status=0
"$b/engine_bench" || status=1
echo
printf '%-34s %10s %10s %7s %s\n' figure PIXVM lua5.1 ratio target
"$b/game_bench" --row --frames 50000 || status=1
"$b/report_bench" || status=1
"$b/startup_bench" || status=1
"$b/stop_bench" || status=1
if [ -x "$b/window_cpu" ]; then
	"$b/window_cpu" --row 30 || status=1
else
	echo "window at speed 1: window_cpu is not built"
fi

for x in "$b"/*; do
	[ -x "$x" ] && [ -f "$x" ] || continue
	name=$(basename "$x")
	case $name in
	engine_bench | startup_bench | stop_bench | report_bench | window_cpu) continue ;;
	esac
	echo
	echo "== $name"
	if [ "$name" = game_bench ]; then
		"$x" --pace 10 || status=1
	else
		"$x" || status=1
	fi
done

# The web device's figures, where ./pix web --build has built it.
if [ -d "$(dirname "$0")/../build-web/node" ]; then
	echo
	echo "== the web device"
	sh "$(dirname "$0")/../bench/web/web_bench.sh" "$(dirname "$0")/.." || status=1
fi
exit $status
