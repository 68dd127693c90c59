#!/bin/sh
# Runs every benchmark binary built under BUILD/bench.
set -eu
build=$1
found=0
for b in "$build"/bench/*; do
	[ -x "$b" ] && [ -f "$b" ] || continue
	found=1
	echo "== $(basename "$b")"
	"$b"
done
[ $found -eq 1 ] || echo "bench: no benchmarks built yet"
