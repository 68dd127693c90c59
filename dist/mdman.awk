# mdman.awk: turns one of the project's Markdown documents into a man page.
#
#   awk -v section=1 -v version=0.3.0 -f mdman.awk docs/pixdev.md >pixdev.1
#
# Knows the Markdown the docs are written in: a first line "# NAME: what it
# is", "##" and "###" headings, paragraphs, code blocks indented by four
# spaces, "-" and "1." lists (their lines continued with an indent), tables
# (the first column becomes the tag of an indented paragraph, a header row
# is dropped), and inline `code`, **bold**, *emphasis* and [text](link).
# Everything else passes as text, escaped for roff.

BEGIN {
	mode = ""  # "", "p" (paragraph), "code", "list", "table"
	if (section == "") section = 1
}

# esc(s): s escaped for roff: backslashes, and hyphens so that options
# read as typed.
function esc(s) {
	gsub(/\\/, "\\e", s)
	gsub(/-/, "\\-", s)
	return s
}

# inline(s): the inline markup of s as roff font changes, s escaped.
function inline(s,    out, c, i, n, end_, text, bold, em) {
	out = ""
	bold = 0
	em = 0
	n = length(s)
	i = 1
	while (i <= n) {
		c = substr(s, i, 1)
		if (c == "`") {
			end_ = index(substr(s, i + 1), "`")
			if (end_ > 0) {
				text = substr(s, i + 1, end_ - 1)
				out = out "\\fB" esc(text) "\\fP"
				i += end_ + 1
				continue
			}
		} else if (substr(s, i, 2) == "**") {
			out = out (bold ? "\\fP" : "\\fB")
			bold = !bold
			i += 2
			continue
		} else if (c == "*" && (em || substr(s, i + 1, 1) ~ /[A-Za-z]/)) {
			out = out (em ? "\\fP" : "\\fI")
			em = !em
			i++
			continue
		} else if (c == "[" && match(substr(s, i), /^\[[^]]*\]\([^)]*\)/)) {
			text = substr(s, i + 1, index(substr(s, i), "]") - 2)
			out = out inline(text)
			i += RLENGTH
			continue
		} else if (c == "\\" && substr(s, i + 1, 1) ~ /[|*`_\[\]]/) {
			out = out substr(s, i + 1, 1)
			i += 2
			continue
		}
		out = out esc(c)
		i++
	}
	return out
}

# line(s): s as a roff text line: one starting with "." or "'" is guarded.
function line(s) {
	if (s ~ /^[.']/) s = "\\&" s
	print s
}

# flush(): the paragraph or list item gathered so far, its lines joined so
# that inline markup may run from one line into the next.
function flush() {
	if (para != "") line(inline(para))
	para = ""
}

function endblock() {
	flush()
	if (mode == "code") {
		print ".fi"
		print ".RE"
	}
	mode = ""
}

# cells(s, a): the cells of the table row s into a[1..n]; returns n.
function cells(s, a,    n, i, t) {
	gsub(/\\\|/, "\001", s)
	sub(/^[ \t]*\|/, "", s)
	sub(/\|[ \t]*$/, "", s)
	n = split(s, a, /\|/)
	for (i = 1; i <= n; i++) {
		t = a[i]
		gsub(/\001/, "|", t)
		sub(/^[ \t]+/, "", t)
		sub(/[ \t]+$/, "", t)
		a[i] = t
	}
	return n
}

NR == 1 && /^# / {
	title = substr($0, 3)
	name = title
	what = ""
	if (index(title, ": ") > 0) {
		name = substr(title, 1, index(title, ": ") - 1)
		what = substr(title, index(title, ": ") + 2)
	}
	printf ".TH %s %s \"\" \"pix %s\" \"User Commands\"\n", toupper(name), section, version
	print ".SH NAME"
	print esc(name) " \\- " inline(what)
	print ".SH DESCRIPTION"
	next
}

# A code block: four spaces in, after a blank line or another code line.
mode == "code" && (/^    / || /^$/) {
	if ($0 == "") { pending++; next }
	for (; pending > 0; pending--) print ""
	line(esc(substr($0, 5)))
	next
}
/^    / && (mode == "" || mode == "blank") {
	endblock()
	print ".PP"
	print ".RS 4"
	print ".nf"
	mode = "code"
	pending = 0
	line(esc(substr($0, 5)))
	next
}

/^$/ {
	endblock()
	mode = "blank"
	next
}

/^### / {
	endblock()
	print ".SS " inline(substr($0, 5))
	next
}
/^## / {
	endblock()
	h = substr($0, 4)
	gsub(/`/, "", h)
	print ".SH " esc(toupper(h))
	next
}

/^[ \t]*\|/ {
	if (mode != "table") {
		endblock()
		mode = "table"
		header = 1
	}
	if ($0 ~ /^[ \t]*\|[-: |]+\|[ \t]*$/) next  # the rule under the header
	n = cells($0, c)
	if (header) { header = 0; next }
	print ".TP"
	line(inline(c[1]))
	rest = ""
	for (i = 2; i <= n; i++) rest = rest (i > 2 ? " " : "") inline(c[i])
	line(rest)
	next
}

/^- / {
	endblock()
	mode = "list"
	print ".IP \\(bu 2"
	para = substr($0, 3)
	next
}
/^[0-9]+\. / {
	endblock()
	mode = "list"
	n = index($0, ". ")
	printf ".IP %s. 4\n", substr($0, 1, n - 1)
	para = substr($0, n + 2)
	next
}

{
	if (mode != "p" && !(mode == "list" && /^  /)) {
		endblock()
		print ".PP"
		mode = "p"
	}
	s = $0
	sub(/^ +/, "", s)
	para = para (para == "" ? "" : " ") s
}

END { endblock() }
