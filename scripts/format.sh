#!/bin/sh
# format.sh [--check]: lays out the project's C++ files by .clang-format;
# with --check, changes nothing and fails, naming the files, when any file
# is laid out otherwise. Lua's configuration header keeps its own style.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
command -v clang-format >/dev/null 2>&1 || { echo "format: clang-format is missing" >&2; exit 1; }
cd "$root"
files=$(find device devlib front fuzz game keymatrix launcher pixdev platform runtime tools tests bench \
	\( -name '*.cpp' -o -name '*.h' \) ! -path runtime/lua/luaconf.h | sort)
if [ "${1:-}" = "--check" ]; then
	bad=
	for f in $files; do
		clang-format "$f" | cmp -s - "$f" || bad="$bad $f"
	done
	if [ -n "$bad" ]; then
		echo "format: laid out otherwise than .clang-format says (sh scripts/format.sh fixes):" >&2
		for f in $bad; do echo "  $f" >&2; done
		exit 1
	fi
	exit 0
fi
# shellcheck disable=SC2086
clang-format -i $files
