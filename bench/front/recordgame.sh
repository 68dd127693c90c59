#!/bin/sh
# recordgame.sh PIXDEV DIR: plays the balloon game for 30 s in the terminal
# view (tmux, 140 x 45, a fresh image in DIR), recording it at once as an
# animated PNG (F9) and as a GIF (F8) into DIR/pics; recsize reads them.
set -eu
pixdev=$1
dir=$2
mkdir -p "$dir/pics"
sock=$dir/tmux.sock
rm -f "$dir/device.img"
t() { tmux -S "$sock" "$@"; }
t new-session -d -x 140 -y 45 "env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 \
HOME=$dir XDG_PICTURES_DIR=$dir/pics PIXDEV_IMAGE=$dir/device.img $pixdev run 2>$dir/err; sleep 100"
sleep 2
t send-keys 1 # the launcher installs the game; its title menu comes up
sleep 8
t send-keys 3 # level 3
sleep 0.5
t send-keys Enter
sleep 1
t send-keys F9 F8 # in one write: both recordings start at one panel sample, mostly
i=0
while [ $i -lt 15 ]; do # 15 rounds of 16 keys, 0.12 s apart: 29 s
	for k in Right Right Up Up Enter Left Down Enter Right Up Enter Left Left Down Down Enter; do
		t send-keys $k
		sleep 0.12
	done
	i=$((i + 1))
done
t send-keys F9 F8
sleep 2
t send-keys C-q
sleep 1
t kill-server
cat "$dir/err"
