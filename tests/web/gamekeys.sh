#!/bin/sh
# gamekeys.sh: a long key script for the game from the launcher, on
# standard output: install, level 3, start, then a minute of moving and
# shooting (a key every 130 ms), and the quit key at about 63 s.
echo "0 down 1"; echo "300 up 1"
echo "3000 down 3"; echo "3100 up 3"
echo "3500 down validate"; echo "3600 up validate"
t=4000
for k in right up validate left down validate right right up validate left left down; do
	n=0
	while [ $n -lt 35 ]; do
		echo "$t down $k"; echo "$((t + 60)) up $k"
		t=$((t + 130))
		n=$((n + 1))
	done
done
echo "$t down quit"
