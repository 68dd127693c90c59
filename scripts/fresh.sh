#!/bin/sh
# fresh.sh [DIR]: checks the project on a fresh Debian 12 machine.
#
# Makes a minbase Debian 12 root with debootstrap in DIR (default
# build-fresh/root), copies the repository's committed HEAD into it and,
# inside it, runs setup as a user without root (it must refuse in one
# line), `./pix test`, `./pix play` in tmux at 80x24 (the launcher's prompt,
# key 1, the game's title) and `bash .ci/run`. Then, in a second minbase root
# (DIR-pkg) where setup never ran, it installs the Debian package .ci/run
# made with apt-get, runs the installed commands, and removes it again. A
# root gets a /dev of its own (a few nodes made with mknod, a private devpts)
# and proc; the host's /dev is never bound. Everything mounted is unmounted at the end, and the
# processes left in the root are stopped, on failure too. Prints each
# step's time, the package counts and the test counts; the full output of
# each step is in DIR.log.d/. Needs root and debootstrap. Not part of CI.
# An existing DIR is made anew unless KEEP=1 (then debootstrap is skipped);
# SKIP="test play ci" leaves out those checks of a kept root.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fresh/root}
mirror=${MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "fresh: needs root (try: su -c '$0 $*')" >&2; exit 1; }
command -v debootstrap >/dev/null 2>&1 ||
	{ echo "fresh: debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }
case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac
logs=$dir.log.d
pkg=$dir-pkg
mkdir -p "$(dirname "$dir")"

mounted=
# unmount_all: what this script mounted, in reverse order, and the processes
# still running inside the root (the tmux server, a test left over).
unmount_all() {
	for p in /proc/[0-9]*; do
		case $(readlink "$p/root" 2>/dev/null) in "$dir" | "$pkg") ;; *) continue ;; esac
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
# want NAME: whether the check NAME is not in $SKIP.
want() { case " ${SKIP:-} " in *" $1 "*) return 1 ;; esac; }
packages() { chroot "$dir" dpkg-query -W -f='${Status}\n' | grep -c 'ok installed'; }

# prepare ROOT: the root's /dev (the nodes programs use, and a private
# pseudo-terminal instance for tmux), proc, and the host's resolver.
prepare() {
	r=$1
	mkdir -p "$r/dev" "$r/proc"
	for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
		name=${node%%:*}
		rm -f "$r/dev/$name"
		mknod -m 666 "$r/dev/$name" c "$(echo "$node" | cut -d: -f2)" "${node##*:}"
	done
	ln -sfn /proc/self/fd "$r/dev/fd"
	ln -sfn /proc/self/fd/0 "$r/dev/stdin"
	ln -sfn /proc/self/fd/1 "$r/dev/stdout"
	ln -sfn /proc/self/fd/2 "$r/dev/stderr"
	mkdir -p "$r/dev/pts" "$r/dev/shm"
	mount -t proc proc "$r/proc" && mounted="$r/proc $mounted"
	mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$r/dev/pts" &&
		mounted="$r/dev/pts $mounted"
	ln -sfn pts/ptmx "$r/dev/ptmx"
	mount -t tmpfs -o mode=1777 shm "$r/dev/shm" && mounted="$r/dev/shm $mounted"
	cp /etc/resolv.conf "$r/etc/resolv.conf"
}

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

prepare "$dir"

# The project as a clean clone has it: the committed files of HEAD.
# A kept root keeps its build trees: the files are written over them.
[ "${KEEP:-0}" = 1 ] || rm -rf "$dir/work/pix"
mkdir -p "$dir/work/pix"
git -C "$root" archive HEAD | tar -x -C "$dir/work/pix"
echo "fresh: project at $(git -C "$root" rev-parse --short HEAD)"

# Setup without root and without sudo, on the fresh root: one line, a
# non-zero status.
chmod -R a+rX "$dir/work"
if [ "${KEEP:-0}" != 1 ]; then
	if out=$(env -i PATH=/usr/bin:/bin "$(command -v chroot)" --userspec=65534:65534 "$dir" \
		sh -c 'cd /work/pix && ./pix setup' 2>&1); then
		echo "fresh: setup without root succeeded, which it must not: $out" >&2
		exit 1
	fi
	echo "fresh: setup without root says: $out"
fi

if want test; then
	step test inside './pix test'
	echo "fresh: $(packages) packages after ./pix test"
	grep -E '^setup: install|tests passed' "$logs/test.log" | sed 's/^/fresh:   /'
fi

if want play; then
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
	sleep 1
	inside 'tmux capture-pane -p -t play' | head -16 >"$logs/prompt.txt"
	inside 'tmux send-keys -t play 1'
	waitfor 'PIXVM running' 30
	# The title menu comes after PIXVM's fixed wait of 6 s; the game then waits
	# for a level, so nothing ends.
	sleep 12
	inside 'tmux capture-pane -p -t play' >"$logs/title.txt"
	# The panel (the pane's first 16 rows at 80x24, in Braille) shows the
	# title instead of the prompts, and the game is still running.
	head -16 "$logs/title.txt" >"$logs/title-panel.txt"
	if grep -q 'ended' "$logs/title.txt" || cmp -s "$logs/prompt.txt" "$logs/title-panel.txt"; then
		cat "$logs/title.txt" >&2
		echo "fresh: play: no title on the panel, or the game ended" >&2
		exit 1
	fi
	inside 'tmux kill-server' || true
	echo "fresh: play: launcher prompt, key 1, title in $(($(now) - t0)) s"
fi

if want ci; then
	step ci inside 'bash .ci/run'
	echo "fresh: $(packages) packages after bash .ci/run"
	grep -E '^setup: install|tests passed|^fuzz_|\.deb$' "$logs/ci.log" | sed 's/^/fresh:   /'
fi
# The package in a root where setup never ran.
deb=$(ls "$dir"/work/pix/build/package/*.deb | tail -1)
rm -rf --one-file-system "$pkg"
step debootstrap-pkg debootstrap --variant=minbase bookworm "$pkg" "$mirror"
prepare "$pkg"
cp "$deb" "$pkg/tmp/"
deb=/tmp/$(basename "$deb")
# inpkg COMMAND: a shell command in the package's root, in /tmp.
inpkg() {
	env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 chroot "$pkg" sh -c "cd /tmp && $1"
}
before=$(chroot "$pkg" dpkg-query -W -f='${Status}\n' | grep -c 'ok installed')
step package-install inpkg "apt-get update -q && apt-get install -y -q $deb"
echo "fresh: $(grep -m 1 'newly installed' "$logs/package-install.log")"
printf '1000 down 1\n1300 up 1\n' >"$pkg/tmp/play.keys"
printf 'g.print("hello from the package\\n")\n' >"$pkg/tmp/hello.lua"
step package-run inpkg 'pixdev --version && pixc --version &&
	pixdev run --headless --keys play.keys --until 12000 launcher | grep -q "execution:le segment" &&
	pixdev run --headless --no-wait hello.lua | grep -q "hello from the package" &&
	pixc -o hello.chunk hello.lua && pixdev run --headless --no-wait hello.chunk | grep -q "hello from the package" &&
	test -f /usr/share/man/man1/pixdev.1 && test -f /usr/share/bash-completion/completions/pixc'
sed 's/^/fresh:   /' "$logs/package-run.log"
step package-remove inpkg 'apt-get remove -y -q pix && ! command -v pixdev && ! command -v pixc &&
	test ! -e /usr/libexec/pix && test ! -e /usr/share/doc/pix'
after=$(chroot "$pkg" dpkg-query -W -f='${Status}\n' | grep -c 'ok installed')
step package-autoremove inpkg 'apt-get autoremove -y -q'
gone=$(chroot "$pkg" dpkg-query -W -f='${Status}\n' | grep -c 'ok installed')
echo "fresh: package: installed and removed: $before packages before, $after after apt-get remove, $gone after apt-get autoremove"
echo "fresh: all passed"
