#!/usr/bin/env bash
# Tarvok chess engine.
# Compares the bench speed of a revision with the working tree, node for node.
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: tools/compare-speed.sh [-d DEPTH] [-r RUNS] [-j JOBS] [REV]

Builds REV (default: HEAD) in a temporary checkout and the working tree, both in release mode,
runs tarvok-bench on each RUNS times (default 5), alternating, and prints the median nodes per
second of each, their ratio (working tree / REV) and whether the bench signatures agree. Exits
with status 1 when the signatures differ, 2 on a usage or build error. DEPTH defaults to the
working tree's default bench depth; both builds search that same depth.
EOF
}

depth= runs=5 jobs=${JOBS:-6} rev=HEAD
while [ $# -gt 0 ]; do
    case "$1" in
        -d) depth=${2:?}; shift 2 ;;
        -r) runs=${2:?}; shift 2 ;;
        -j) jobs=${2:?}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        -*) usage >&2; exit 2 ;;
        *) rev=$1; shift ;;
    esac
done

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
commit=$(git rev-parse --verify --quiet "$rev^{commit}") || { echo "no such revision: $rev" >&2; exit 2; }
if [ -z "$depth" ]; then
    depth=$(sed -n 's/.*BENCH_DEFAULT_DEPTH = \([0-9]*\);.*/\1/p' src/search/bench.h)
fi
[[ $depth =~ ^[1-9][0-9]*$ ]] || { echo "bad depth: $depth" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

build() {  # source dir, build dir
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DTARVOK_TESTS=OFF >/dev/null &&
        cmake --build "$2" -j "$jobs" --target tarvok-bench >/dev/null
}

echo "building ${commit:0:7} and the working tree (release)"
mkdir -p "$scratch/src"
git archive "$commit" | tar -x -C "$scratch/src"
build "$scratch/src" "$scratch/build" || { echo "build of $rev failed" >&2; exit 2; }
build "$repo" "$scratch/tree" || { echo "build of the working tree failed" >&2; exit 2; }

# One bench run: prints "NODES_PER_SECOND SIGNATURE".
bench() {
    "$1" "$depth" | awk '/^time /{nps=$4} /^Bench: /{sig=$2} END{print nps, sig}'
}

median() { sort -n | awk '{a[NR]=$1} END{print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

old_nps=() new_nps=() old_sig= new_sig= same=yes
for ((i = 1; i <= runs; i++)); do
    read -r nps sig < <(bench "$scratch/build/tarvok-bench")
    old_nps+=("$nps")
    [ -z "$old_sig" ] && old_sig=$sig
    [ "$sig" = "$old_sig" ] || same=no
    read -r nps sig < <(bench "$scratch/tree/tarvok-bench")
    new_nps+=("$nps")
    [ -z "$new_sig" ] && new_sig=$sig
    [ "$sig" = "$new_sig" ] || same=no
    echo "run $i: ${old_nps[-1]} vs ${new_nps[-1]} nodes/s"
done
[ "$old_sig" = "$new_sig" ] || same=no

old=$(printf '%s\n' "${old_nps[@]}" | median)
new=$(printf '%s\n' "${new_nps[@]}" | median)
echo "depth $depth, $runs runs each"
echo "${commit:0:7}: median $old nodes/s, Bench: $old_sig"
echo "working tree: median $new nodes/s, Bench: $new_sig"
awk -v a="$old" -v b="$new" 'BEGIN{printf "ratio %.2f\n", (a > 0 ? b / a : 0)}'
if [ "$same" = yes ]; then
    echo "signatures equal"
else
    echo "signatures DIFFER"
    exit 1
fi
