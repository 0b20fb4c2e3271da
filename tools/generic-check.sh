#!/usr/bin/env bash
# Tarvok chess engine.
# Checks a build for plain x86-64 against the release build: its programs hold no popcnt
# instruction (std::popcount and std::countr_zero are then the compiler's own code), it counts
# every row of the perft table, its bench gives the same signatures (the modern search's with the
# net too), and it plays the same self-played games move for move, in both variants.
# Usage: tools/generic-check.sh [GENERIC_BUILD_DIR] [RELEASE_BUILD_DIR]
set -euo pipefail

generic=${1:-build/generic}
release=${2:-build/release}
for program in tarvok tarvok-perft tarvok-bench; do
    for dir in "$generic" "$release"; do
        [ -x "$dir/$program" ] || { echo "generic-check: no $program in $dir"; exit 2; }
    done
done
fail() { echo "generic-check: $*"; exit 1; }

popcnt() { objdump -d "$1" | grep -c -w popcnt || true; }
# The release build has them: proof that the count sees them.
[ "$(popcnt "$release/tarvok")" -gt 0 ] || fail "no popcnt found in $release/tarvok (is objdump there?)"
for program in tarvok tarvok-perft tarvok-bench; do
    n=$(popcnt "$generic/$program")
    echo "popcnt instructions in $generic/$program: $n"
    [ "$n" -eq 0 ] || fail "$generic/$program uses popcnt"
done

# The table's rows one by one would fill the log; the failures and the summary say it all.
status=0
perft=$(tools/perft-suite.sh "$generic/tarvok-perft" tests/data/perft.tsv) || status=$?
grep -v ' ok: ' <<<"$perft" || true
[ "$status" -eq 0 ] || fail "perft counts differ"

# Both searches' signatures: the classic "Bench: N" line and the modern search's line.
signature() { "$1/tarvok-bench" | grep -E '^(Modern bench|Bench): ' | paste -sd ' '; }
bench=$(signature "$generic")
expected=$(signature "$release")
echo "$generic/tarvok-bench: $bench ($release: $expected)"
[[ $bench == "Bench: "[0-9]*" Modern bench: "[0-9]* && $bench == "$expected" ]] || fail "the bench signatures differ"

# The modern search with the net, whose inner loops each build picks at run time.
net_signature() { "$1/tarvok-bench" 5 Eval=net | grep -E '^Modern bench: '; }
net_bench=$(net_signature "$generic")
net_expected=$(net_signature "$release")
echo "$generic/tarvok-bench 5 Eval=net: $net_bench ($release: $net_expected)"
[[ $net_bench == "Modern bench: "[0-9]* && $net_bench == "$net_expected" ]] ||
  fail "the modern bench signatures with the net differ"

# A whole game at depth 4, the computer playing both sides; the thinking lines' third number,
# the elapsed centiseconds, is the only thing that may differ.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-generic.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for variant in normal knightmate; do
    for build in generic release; do
        dir=$generic
        [ "$build" = release ] && dir=$release
        printf 'variant %s\nsd 4\nboth\nmoves\nquit\n' "$variant" | "$dir/tarvok" |
            sed -E 's/^((tarvo> )*[0-9]+ -?[0-9]+) [0-9]+ /\1 /' >"$scratch/$build"
    done
    moves=$(grep -c '^move ' "$scratch/release" || true)
    [ "$moves" -gt 0 ] || fail "no move in the release build's $variant game"
    if ! cmp -s "$scratch/generic" "$scratch/release"; then
        diff "$scratch/release" "$scratch/generic" | head -n 20
        fail "the $variant games differ"
    fi
    echo "self-played $variant game at depth 4: the same $moves moves as the release build"
done
