#!/usr/bin/env bash
# Checks the Debian package made from a build tree (the normal test build, so
# that nothing is compiled again):
#   scripts/check-package.sh [DIR]
# - its control fields, and its runtime dependencies (the libraries and
#   ca-certificates): Debian packages, found
#   installed on this machine in the versions the package asks for;
# - its exact file list;
# - installed with dpkg into a scratch root, whose status file holds only
#   those dependencies (so dpkg itself checks the versions): the program is
#   stripped and runs, bash-completion loads its script from the scratch root
#   with nothing sourced by hand, zsh and fish find theirs, and man finds
#   every page, renders it without a warning and shows every section;
# - installed with cmake --install below a scratch prefix: bash, zsh and
#   fish find their scripts as the README tells.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
fail() { echo "check-package: $*" >&2; exit 1; }

deb=$(scripts/package.sh "$dir" | tail -n1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tolvex-cli_${version}_${arch}.deb" ] || fail "unexpected name $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolvex-cli ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Recommends)" = bash-completion ] || fail "Recommends: $(field Recommends)"
depends=$(field Depends)
for lib in libc6 libcurl4 libicu72 libstdc++6 libyaml-cpp0.7; do
  [[ ", $depends," == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done
[[ ", $depends," == *", ca-certificates,"* ]] || fail "Depends lacks ca-certificates: $depends"

expected="./usr/bin/tolvex-cli
./usr/share/bash-completion/completions/tolvex-cli
./usr/share/fish/vendor_completions.d/tolvex-cli.fish
./usr/share/man/man1/tolvex-cli-call-all.1.gz
./usr/share/man/man1/tolvex-cli-call.1.gz
./usr/share/man/man1/tolvex-cli-compare.1.gz
./usr/share/man/man1/tolvex-cli-list.1.gz
./usr/share/man/man1/tolvex-cli.1.gz
./usr/share/zsh/vendor-completions/_tolvex-cli"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected" ] || fail "files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
for name in $(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//'); do
  dpkg-query -s "$name" >>"$root/var/lib/dpkg/status" 2>/dev/null || fail "dependency $name is not installed here"
  echo >>"$root/var/lib/dpkg/status"
  # Their files are not in the scratch root; empty lists say so to dpkg.
  : >"$root/var/lib/dpkg/info/$name.list"
  : >"$root/var/lib/dpkg/info/$name:$arch.list"
done
dpkg --root="$root" -i "$deb" >/dev/null || fail "dpkg could not install $deb"
[ "$(dpkg-query --root="$root" -W -f='${Status}' tolvex-cli)" = "install ok installed" ] || fail "not installed"

bin="$root/usr/bin/tolvex-cli"
file -b "$bin" | grep -q ', stripped' || fail "the program is not stripped: $(file -b "$bin")"
cmp -s <("$bin" --help) tests/e2e/golden/root_help.txt || fail "the installed program's help differs"
[ "$("$bin" --version)" = "tolvex-cli version $version" ] || fail "the program says $("$bin" --version)"

share="$root/usr/share"
loaded=$(XDG_DATA_DIRS="$share" HOME="$root" bash -c \
  '. /usr/share/bash-completion/bash_completion && __load_completion tolvex-cli && complete -p tolvex-cli')
[[ "$loaded" == complete*tolvex-cli ]] || fail "bash-completion did not load the script: $loaded"
zsh -fc "fpath=($share/zsh/vendor-completions \$fpath); autoload -U +X _tolvex-cli" ||
  fail "zsh cannot load _tolvex-cli"
fish --no-config -c "source $share/fish/vendor_completions.d/tolvex-cli.fish" || fail "fish cannot read its script"

for page in tolvex-cli tolvex-cli-list tolvex-cli-call tolvex-cli-call-all tolvex-cli-compare; do
  path=$(MANPATH="$share/man" man -w "$page") || fail "man does not find $page"
  [ "$path" = "$share/man/man1/$page.1.gz" ] || fail "man finds $page at $path"
  # The pages are Chinese: without a UTF-8 locale (none is set on a fresh
  # machine) man renders for ASCII and troff warns of every such character.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$path" 2>&1 >/dev/null) ||
    fail "man cannot render $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
  zcat "$path" | grep -q "^\.TH .* \"tolvex-cli $version\" " || fail "$page is not of version $version"
  sections=$(zcat "$path" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' | grep -vx COMMANDS | tr '\n' '|')
  [ "$sections" = "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|ENVIRONMENT|FILES|EXIT STATUS|EXAMPLES|SEE ALSO|" ] ||
    fail "$page has the sections $sections"
done
# cmake --install below a prefix of one's own: each shell finds its script
# the way the README's Install section says.
prefix="$root/opt/tolvex"
home="$root/home"
mkdir -p "$home"
cmake --install "$dir" --prefix "$prefix" >/dev/null || fail "cmake --install --prefix failed"
loaded=$(HOME="$home" bash -c "export XDG_DATA_DIRS=\"$prefix/share:\${XDG_DATA_DIRS:-/usr/local/share:/usr/share}\"
  . /usr/share/bash-completion/bash_completion && __load_completion tolvex-cli && complete -p tolvex-cli")
[[ "$loaded" == complete*tolvex-cli ]] || fail "bash did not load the script below $prefix: $loaded"
loaded=$(HOME="$home" bash --norc -c "source $prefix/share/bash-completion/completions/tolvex-cli && complete -p tolvex-cli")
[[ "$loaded" == complete*tolvex-cli ]] || fail "bash cannot source the script below $prefix: $loaded"
loaded=$(HOME="$home" zsh -fc "fpath+=($prefix/share/zsh/vendor-completions)
  autoload -U compinit && compinit -u -d $home/.zcompdump && print -r -- \$_comps[tolvex-cli]")
[ "$loaded" = _tolvex-cli ] || fail "zsh did not find _tolvex-cli below $prefix: $loaded"
loaded=$(HOME="$home" PATH="$prefix/bin:$PATH" fish -c \
  "set -p fish_complete_path $prefix/share/fish/vendor_completions.d; complete -C'tolvex-cli li'")
[[ "$loaded" == list$'\t'* ]] || fail "fish did not find the script below $prefix: $loaded"

echo "check-package: $(basename "$deb") ($(stat -c %s "$deb") bytes): $depends"
