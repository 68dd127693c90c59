#!/bin/sh
# setup.sh [base|fuzz|web]...: installs the Debian packages a verb uses.
#
# base is packages.txt (play, build, test); fuzz adds packages-fuzz.txt and
# web packages-web.txt. A line of a list is a package name, optionally
# followed by "unless COMMAND": the package is then wanted only when no
# COMMAND is on PATH (a node that ships its own npm conflicts with Debian's
# npm). Does nothing, and asks for nothing, when all are there.
#
# Otherwise it says what it installs (how many packages in all, the
# download size), shows one progress line and keeps apt's output in a log
# file, named when something fails. Without root it uses sudo; without
# sudo it says in one line what to run, with status 1.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/aptlog.sh"

lists=$here/packages.txt
for set in "$@"; do
	case $set in
	base) ;;
	fuzz | web) lists="$lists $here/packages-$set.txt" ;;
	*) echo "setup: unknown set '$set' (base, fuzz or web)" >&2; exit 2 ;;
	esac
done

# wanted: the packages of the lists, one a line.
wanted() {
	sed 's/#.*//' $lists | while read -r pkg cond cmd; do
		[ -n "$pkg" ] || continue
		if [ "${cond:-}" = unless ] && command -v "$cmd" >/dev/null 2>&1; then continue; fi
		echo "$pkg"
	done
}

missing=
for p in $(wanted); do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
		missing="$missing $p"
	fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
	SUDO=
elif command -v sudo >/dev/null 2>&1; then
	SUDO=sudo
else
	# What to run: the pix verb when pix started this (PIX_SETUP), else this.
	echo "setup: missing Debian packages:$missing; as root, run: su -c '${PIX_SETUP:-$here/setup.sh}${*:+ $*}'" >&2
	exit 1
fi

export DEBIAN_FRONTEND=noninteractive LC_ALL=C
log=$(mktemp "${TMPDIR:-/tmp}/pix-setup.XXXXXX")
status=$(mktemp "${TMPDIR:-/tmp}/pix-setup.XXXXXX")
trap 'rm -f "$status"' EXIT

# fail WHAT: says what failed and why, names the log and ends.
fail() { apt_fail setup "$1" "$log"; }

echo "setup: fetching the package lists"
$SUDO apt-get update -q >"$log" 2>&1 || fail "apt-get update failed"

# The plan, which needs no root: every package that comes (dependencies
# too), and the bytes of those not in apt's cache yet.
# shellcheck disable=SC2086
plan=$(apt-get install -s --no-install-recommends $missing 2>>"$log") ||
	{ echo "$plan" >>"$log"; fail "apt-get cannot install:$missing"; }
count=$(echo "$plan" | grep -c '^Inst ' || true)
# shellcheck disable=SC2086
size=$(apt-get install -qq --print-uris --no-install-recommends $missing 2>/dev/null |
	awk '{ n += $3 } END { if (n >= 1e6) printf "%.0f MB", n / 1e6; else printf "%.0f kB", n / 1e3 }')
echo "setup: installing$missing ($count packages in all, $size to download)"

# progress: reads apt's status lines ("dlstatus:N:PERCENT:TEXT" while
# downloading, "pmstatus:PKG:PERCENT:TEXT" while installing) and shows one
# line, rewritten in place on a terminal, a line every quarter otherwise.
progress() {
	last=
	while IFS=: read -r kind _ pct _; do
		case $kind in dlstatus) what=downloading ;; pmstatus) what=installing ;; *) continue ;; esac
		pct=${pct%%.*}
		if [ -t 1 ]; then
			printf '\rsetup: %s %3s%%' "$what" "$pct"
		elif [ "$what $((pct / 25))" != "$last" ]; then
			echo "setup: $what $pct%"
			last="$what $((pct / 25))"
		fi
	done
	[ -t 1 ] && printf '\r\033[K'
	return 0
}

# apt's status goes to descriptor 3, the pipe; its output to the log.
# shellcheck disable=SC2086
{
	$SUDO apt-get install -y -q --no-install-recommends -o APT::Status-Fd=3 $missing \
		3>&1 >>"$log" 2>&1
	echo $? >"$status"
} | progress
[ "$(cat "$status")" = 0 ] || fail "apt-get install failed"
echo "setup: installed $count packages"
rm -f "$log"
