# aptlog.sh: sourced by the scripts that run apt-get; reads its logs.
#
# apt-get update ends with status 0 even when every download failed, so the
# cause of a later "Unable to locate package" or "You must put some
# 'deb-src' URIs" is only in update's log.

# apt_netfail LOG: prints the first download failure apt-get update logged
# in LOG (for example "Temporary failure resolving 'deb.debian.org'") and
# succeeds; fails when LOG names none.
apt_netfail() {
	line=$(grep -m 1 -E '^(Err:|W: Failed to fetch|E: Failed to fetch)' "$1" 2>/dev/null) || return 1
	# The reason is on the line after "Err:", or at the end of a W:/E: line.
	why=$(grep -m 1 -E -A 1 '^Err:' "$1" | sed -n '2s/^[[:space:]]*//p')
	[ -n "$why" ] || why=$(echo "$line" | sed 's/.*[[:space:]][[:space:]]//')
	echo "$why"
}

# apt_fail WHO WHAT UPDATELOG [LOG]: says on standard error, after "WHO: ",
# that WHAT failed: with the network's failure when UPDATELOG names one
# (and names UPDATELOG), else with LOG's last lines (and names LOG, by
# default UPDATELOG); ends with status 1.
apt_fail() {
	log=${4:-$3}
	if why=$(apt_netfail "$3"); then
		echo "$1: $2: the network failed ($why)" >&2
		log=$3
	else
		tail -20 "$log" >&2
		echo "$1: $2" >&2
	fi
	echo "$1: apt's full output is in $log" >&2
	exit 1
}
