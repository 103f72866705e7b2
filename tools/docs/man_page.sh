#!/bin/sh
# Writes one gzipped man page from the built program's own help texts:
#
#   tools/docs/man_page.sh BIN VERSION FRAGMENTS OUT [COMMAND]
#
# The page is tolvex-cli(1), or tolvex-cli-COMMAND(1) when COMMAND is given.
# NAME, SYNOPSIS, DESCRIPTION, COMMANDS, OPTIONS and the examples of the
# command's long text come from `BIN [COMMAND] --help` (and, for a
# command's one-line summary, from the root's command list); ENVIRONMENT,
# FILES and EXIT STATUS come from FRAGMENTS/common.roff, further examples
# from FRAGMENTS/PAGE.examples.roff when it exists. So the page cannot
# drift from the help the program prints.
set -eu
bin=$1
version=$2
fragments=$3
out=$4
command=${5:-}

if [ -n "$command" ]; then
  page="tolvex-cli-$command"
  help=$("$bin" "$command" --help)
else
  page="tolvex-cli"
  help=$("$bin" --help)
fi
root_help=$("$bin" --help)
# Every page but this one, for SEE ALSO.
others=$(printf '%s\n' "$root_help" | awk '
  /^Available Commands:$/ { on = 1; next }
  on && /^$/ { on = 0 }
  on { name = $1; if (name != "help" && name != "completion") print "tolvex-cli-" name }')
others=$(printf 'tolvex-cli\n%s\n' "$others" | grep -vx "$page" || true)
extra="$fragments/$page.examples.roff"
[ -f "$extra" ] || extra=/dev/null

tmp="$out.tmp"
printf '%s\n' "$help" | awk -v page="$page" -v command="$command" -v version="$version" \
  -v root_help="$root_help" -v others="$others" -v common="$fragments/common.roff" \
  -v extra="$extra" '
function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.\047]/) s = "\\&" s
  return s
}
function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
function copy(file,   line) {
  while ((getline line < file) > 0) print line
  close(file)
}
# A flag line of the help text: "  -k, --api-key string   usage" or
# "      --config string   usage".
function flag(line,   short, rest, i, name, type, usage, head) {
  line = substr(line, 3)
  short = ""
  if (substr(line, 1, 1) == "-" && substr(line, 2, 1) != "-") {
    short = substr(line, 1, 2)
    line = substr(line, 5)
  } else {
    line = trim(line)
  }
  rest = substr(line, 3)
  i = index(rest, " ")
  name = substr(rest, 1, i - 1)
  rest = substr(rest, i + 1)
  type = ""
  if (substr(rest, 1, 1) != " ") {
    i = index(rest, " ")
    type = substr(rest, 1, i - 1)
    rest = substr(rest, i + 1)
  }
  usage = trim(rest)
  head = "\\fB\\-\\-" esc(name) "\\fR"
  if (short != "") head = "\\fB\\-" substr(short, 2, 1) "\\fR, " head
  if (type != "") head = head " \\fI" type "\\fR"
  print ".TP"
  print head
  print esc(usage)
}
BEGIN {
  section = "desc"
  ndesc = nex = nuse = nflags = nglobal = ncmds = 0
}
section == "desc" && $0 == "示例:" { section = "examples"; next }
(section == "desc" || section == "examples") && $0 == "Usage:" { section = "usage"; next }
section == "desc" { desc[++ndesc] = $0; next }
section == "examples" { if ($0 != "") ex[++nex] = $0; next }
$0 == "Available Commands:" { section = "commands"; next }
$0 == "Flags:" { section = "flags"; next }
$0 == "Global Flags:" { section = "global"; next }
/^$/ || /^Use "/ { section = "none"; next }
section == "usage" { use[++nuse] = trim($0); next }
section == "commands" { cmds[++ncmds] = $0; next }
section == "flags" { flags[++nflags] = $0; next }
section == "global" { global[++nglobal] = $0; next }
END {
  while (ndesc > 0 && desc[ndesc] == "") ndesc--
  summary = desc[1]
  if (command != "") {
    n = split(root_help, lines, "\n")
    for (i = 1; i <= n; i++) {
      if (substr(lines[i], 1, 2) == "  " && split(trim(lines[i]), w, " ") > 1 && w[1] == command) {
        summary = trim(substr(trim(lines[i]), length(command) + 1))
      }
    }
  }
  title = toupper(page)
  print ".\\\" Generated from the help texts of tolvex-cli; edit those, not this page."
  print ".TH \"" title "\" 1 \"\" \"tolvex-cli " version "\" \"User Commands\""
  print ".SH NAME"
  print esc(page) " \\- " esc(summary)
  print ".SH SYNOPSIS"
  for (i = 1; i <= nuse; i++) {
    if (i > 1) print ".br"
    n = split(use[i], w, " ")
    line = ""
    for (j = 1; j <= n; j++) {
      if (w[j] ~ /^\[/) part = "[\\fI" esc(substr(w[j], 2, length(w[j]) - 2)) "\\fR]"
      else part = "\\fB" esc(w[j]) "\\fR"
      line = line (j > 1 ? " " : "") part
    }
    print line
  }
  print ".SH DESCRIPTION"
  # The help text is laid out in lines; each stays a line of its own.
  for (i = 1; i <= ndesc; i++) {
    if (desc[i] == "") { print ".PP"; continue }
    if (i > 1 && desc[i - 1] != "") print ".br"
    if (desc[i] ~ /^  /) print "\\ \\ " esc(trim(desc[i]))
    else print esc(desc[i])
  }
  if (ncmds > 0) {
    print ".SH COMMANDS"
    for (i = 1; i <= ncmds; i++) {
      name = trim(cmds[i])
      sub(/ .*/, "", name)
      print ".TP"
      print "\\fB" esc(name) "\\fR"
      print esc(trim(substr(trim(cmds[i]), length(name) + 1)))
    }
  }
  print ".SH OPTIONS"
  for (i = 1; i <= nflags; i++) flag(flags[i])
  if (nglobal > 0) {
    print ".SS \"Global options\""
    for (i = 1; i <= nglobal; i++) flag(global[i])
  }
  copy(common)
  print ".SH EXAMPLES"
  if (nex > 0) {
    print ".nf"
    print ".RS"
    for (i = 1; i <= nex; i++) print esc(trim(ex[i]))
    print ".RE"
    print ".fi"
  }
  copy(extra)
  print ".SH \"SEE ALSO\""
  n = split(others, w, "\n")
  line = ""
  for (i = 1; i <= n; i++) line = line (i > 1 ? ", " : "") "\\fB" esc(w[i]) "\\fR(1)"
  print line
}' >"$tmp"
gzip -9n <"$tmp" >"$out"
rm -f "$tmp"
