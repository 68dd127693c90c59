#!/bin/sh
# fresh.sh [DIR]: checks the project on a fresh Debian 12 machine.
#
# Makes a minbase Debian 12 root with debootstrap in DIR (default
# build-fresh/root), copies the repository's committed HEAD into it and,
# inside it, runs setup as a user without root (it must refuse in one
# line), `./pix test`, `./pix play` in tmux at 80x24 (the launcher's prompt,
# key 1, the game's title) and `bash .ci/run`. The root gets a /dev of its
# own (a few nodes made with mknod, a private devpts) and proc; the host's
# /dev is never bound. Everything mounted is unmounted at the end, and the
# processes left in the root are stopped, on failure too. Prints each
# step's time, the package counts and the test counts; the full output of
# each step is in DIR.log.d/. Needs root and debootstrap. Not part of CI.
# An existing DIR is made anew unless KEEP=1 (then debootstrap is skipped).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fresh/root}
mirror=${MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "fresh: needs root (try: su -c '$0 $*')" >&2; exit 1; }
command -v debootstrap >/dev/null 2>&1 ||
	{ echo "fresh: debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }
case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac
logs=$dir.log.d
mkdir -p "$(dirname "$dir")"

mounted=
# unmount_all: what this script mounted, in reverse order, and the processes
# still running inside the root (the tmux server, a test left over).
unmount_all() {
	for p in /proc/[0-9]*; do
		[ "$(readlink "$p/root" 2>/dev/null)" = "$dir" ] || continue
		kill -9 "${p#/proc/}" 2>/dev/null || true
	done
	for m in $mounted; do
		umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
	done
	mounted=
}
trap 'unmount_all' EXIT
trap 'exit 130' INT TERM HUP

# now: seconds since the epoch.
now() { date +%s; }
# step NAME COMMAND...: runs COMMAND, its output into $logs/NAME.log, and
# prints the time taken; fails with the log's tail.
step() {
	name=$1
	shift
	t0=$(now)
	if "$@" >"$logs/$name.log" 2>&1; then
		echo "fresh: $name: ok in $(($(now) - t0)) s"
	else
		rc=$?
		tail -30 "$logs/$name.log" >&2
		echo "fresh: $name: FAILED (status $rc) after $(($(now) - t0)) s; log in $logs/$name.log" >&2
		exit 1
	fi
}
# inside COMMAND: runs a shell command in the root as root, in the project.
inside() {
	env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
		LANG=C.UTF-8 TERM=xterm-256color chroot "$dir" sh -c "cd /work/pix && $1"
}
packages() { chroot "$dir" dpkg-query -W -f='${Status}\n' | grep -c 'ok installed'; }

if [ "${KEEP:-0}" != 1 ] || [ ! -x "$dir/bin/sh" ]; then
	if [ -d "$dir" ]; then
		unmount_all
		rm -rf --one-file-system "$dir"
	fi
	rm -rf "$logs"
	mkdir -p "$dir" "$logs"
	step debootstrap debootstrap --variant=minbase bookworm "$dir" "$mirror"
fi
mkdir -p "$logs"
echo "fresh: $(packages) packages in the minbase root"

# The root's /dev: the nodes programs use, and a private pseudo-terminal
# instance for tmux.
mkdir -p "$dir/dev" "$dir/proc"
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
	name=${node%%:*}
	rm -f "$dir/dev/$name"
	mknod -m 666 "$dir/dev/$name" c "$(echo "$node" | cut -d: -f2)" "${node##*:}"
done
ln -sfn /proc/self/fd "$dir/dev/fd"
ln -sfn /proc/self/fd/0 "$dir/dev/stdin"
ln -sfn /proc/self/fd/1 "$dir/dev/stdout"
ln -sfn /proc/self/fd/2 "$dir/dev/stderr"
mkdir -p "$dir/dev/pts" "$dir/dev/shm"
mount -t proc proc "$dir/proc" && mounted="$dir/proc $mounted"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$dir/dev/pts" &&
	mounted="$dir/dev/pts $mounted"
ln -sfn pts/ptmx "$dir/dev/ptmx"
mount -t tmpfs -o mode=1777 shm "$dir/dev/shm" && mounted="$dir/dev/shm $mounted"
cp /etc/resolv.conf "$dir/etc/resolv.conf"

# The project as a clean clone has it: the committed files of HEAD.
rm -rf "$dir/work/pix"
mkdir -p "$dir/work/pix"
git -C "$root" archive HEAD | tar -x -C "$dir/work/pix"
echo "fresh: project at $(git -C "$root" rev-parse --short HEAD)"

# Setup without root and without sudo: one line, a non-zero status.
chmod -R a+rX "$dir/work"
if out=$(env -i PATH=/usr/bin:/bin "$(command -v chroot)" --userspec=65534:65534 "$dir" \
	sh -c 'cd /work/pix && ./pix setup' 2>&1); then
	echo "fresh: setup without root succeeded, which it must not: $out" >&2
	exit 1
fi
echo "fresh: setup without root says: $out"

step test inside './pix test'
echo "fresh: $(packages) packages after ./pix test"
grep -E 'packages? (to install|installed)|tests passed' "$logs/test.log" | sed 's/^/fresh:   /'

# play in tmux at 80x24.
t0=$(now)
inside 'tmux new-session -d -s play -x 80 -y 24 "./pix play 2>err.log"'
# waitfor TEXT SECONDS: until the pane shows TEXT.
waitfor() {
	n=0
	while [ "$n" -lt "$2" ]; do
		inside 'tmux capture-pane -p -t play' >"$logs/pane.txt" 2>&1 || true
		grep -qF "$1" "$logs/pane.txt" && return 0
		sleep 1
		n=$((n + 1))
	done
	cat "$logs/pane.txt" >&2
	echo "fresh: play: no '$1' after $2 s" >&2
	exit 1
}
waitfor '1->charger dans la memoire' 300
inside 'tmux send-keys -t play 1'
waitfor 'PIXVM running' 30
# The title menu comes after PIXVM's fixed wait of 6 s; the game then waits
# for a level, so nothing ends.
sleep 12
inside 'tmux capture-pane -p -t play' >"$logs/title.txt"
if grep -q 'ended' "$logs/title.txt"; then
	cat "$logs/title.txt" >&2
	echo "fresh: play: the game ended at its title" >&2
	exit 1
fi
inside 'tmux kill-server' || true
echo "fresh: play: launcher prompt, key 1, title in $(($(now) - t0)) s"

step ci inside 'bash .ci/run'
echo "fresh: $(packages) packages after bash .ci/run"
grep -E 'tests passed|^fuzz_' "$logs/ci.log" | sed 's/^/fresh:   /'
echo "fresh: all passed"
