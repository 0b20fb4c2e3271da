#!/usr/bin/env bash
# Tarvok chess engine.
# Installs a build into a scratch prefix and checks what a distribution would ship: the programs
# run from there and the manual page renders without warnings.
# Usage: tools/install-check.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build/release}
[ -f "$build/cmake_install.cmake" ] || { echo "no configured build in $build"; exit 2; }
command -v man >/dev/null || { echo "install-check needs man (Debian: man-db)"; exit 2; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install-check: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# Exactly the programs and the page, nothing else.
expected=$'bin/tarvok\nbin/tarvok-bench\nbin/tarvok-perft\nshare/man/man6/tarvok.6'
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"
for program in tarvok tarvok-bench tarvok-perft; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

# The installed engine starts, greets and leaves; the tools answer --help and count.
banner=$(printf 'quit\n' | "$prefix/bin/tarvok" | sed -n 2p)
case "$banner" in
    "Tarvok "*" (Tarvok Knightmate Chess Engine)") ;;
    *) fail "unexpected banner line: $banner" ;;
esac
"$prefix/bin/tarvok-perft" --help >/dev/null || fail "tarvok-perft --help failed"
"$prefix/bin/tarvok-bench" --help >/dev/null || fail "tarvok-bench --help failed"
nodes=$("$prefix/bin/tarvok-perft" "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -" 3 |
        sed -n 's/^nodes //p')
[ "$nodes" = 8902 ] || fail "installed tarvok-perft counts $nodes at depth 3, not 8902"

# The manual page renders, without a warning from the formatter, and has its sections.
page="$prefix/share/man/man6/tarvok.6"
text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$prefix/man.err") ||
    fail "man -l $page failed: $(cat "$prefix/man.err")"
[ ! -s "$prefix/man.err" ] || fail "man -l $page warns: $(cat "$prefix/man.err")"
for section in NAME SYNOPSIS OPTIONS COMMANDS "GUI SET-UP" FILES; do
    grep -q "^$section\$" <<<"$text" || fail "the manual page has no $section section"
done
grep -q "^Tarvok [0-9.]* " <<<"$(tail -n 1 <<<"$text")" || fail "the manual page names no version"

echo "install-check: the programs and the manual page install, run and render"
