#!/usr/bin/env bash
# Tarvok chess engine.
# Compares the search speed of a revision with the working tree, node for node.
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: tools/compare-speed.sh [-s SET] [-d DEPTH] [-r RUNS] [-j JOBS] [REV]

Builds REV (default: HEAD) in a temporary checkout and the working tree, both in release mode,
runs the set of searches on each RUNS times (default 5), alternating, and prints the median nodes
per second of each, their ratio (working tree / REV) and whether the signatures agree. Exits with
status 1 when the signatures differ, 2 on a usage or build error.

SET is one of
  bench       tarvok-bench (the default); the signature is its node count. DEPTH defaults to the
              working tree's default bench depth.
  normal      `test DEPTH` at the prompt of the tarvok binary on four normal-chess positions
  knightmate  the same on four Knightmate positions
For the last two DEPTH defaults to 7, the speed is the nodes of the last iterations over the
whole run's wall time, and the signature is their total with a checksum of the depth, score and
node count of every thinking line.
EOF
}

depth= runs=5 jobs=${JOBS:-3} rev=HEAD set=bench
while [ $# -gt 0 ]; do
    case "$1" in
        -s) set=${2:?}; shift 2 ;;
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
case "$set" in
    bench) target=tarvok-bench ;;
    normal | knightmate) target=tarvok ;;
    *) echo "unknown set: $set" >&2; exit 2 ;;
esac
if [ -z "$depth" ] && [ "$set" = bench ]; then
    depth=$(sed -n 's/.*BENCH_DEFAULT_DEPTH = \([0-9]*\);.*/\1/p' src/bench/bench.h)
fi
depth=${depth:-7}
[[ $depth =~ ^[1-9][0-9]*$ ]] || { echo "bad depth: $depth" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

build() {  # source dir, build dir
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DTARVOK_TESTS=OFF >/dev/null &&
        cmake --build "$2" -j "$jobs" --target "$target" >/dev/null
}

echo "building ${commit:0:7} and the working tree (release)"
mkdir -p "$scratch/src"
git archive "$commit" | tar -x -C "$scratch/src"
build "$scratch/src" "$scratch/build" || { echo "build of $rev failed" >&2; exit 2; }
build "$repo" "$scratch/tree" || { echo "build of the working tree failed" >&2; exit 2; }

# The searches of the two prompt sets: a middlegame-heavy mix and an endgame, from set-ups and
# from games the engine played.
normal_positions=(
    "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"
    "fen r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - -"
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -"
)
knightmate_positions=(
    "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"
    "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -;d2d4;d7d5;d1d3;e7e6;e2e4;d8h4"
    "fen r3k3/pp3ppp/8/8/8/8/PP3PPP/4K2R w - -"
    "fen 3k4/2n5/8/8/8/8/2N2P2/3K4 w - -"
)
if [ "$set" != bench ]; then
    {
        [ "$set" = knightmate ] && echo "variant knightmate"
        declare -n positions="${set}_positions"
        for p in "${positions[@]}"; do
            tr ';' '\n' <<<"$p"
            echo "test $depth"
        done
        echo quit
    } >"$scratch/script"
fi

# One run: prints "NODES_PER_SECOND SIGNATURE".
bench() {
    if [ "$set" = bench ]; then
        "$1" "$depth" | awk '/^time /{nps=$4} /^Bench: /{sig=$2} END{print nps, sig}'
        return
    fi
    local start end
    start=$(date +%s%N)
    "$1" <"$scratch/script" >"$scratch/out"
    end=$(date +%s%N)
    # Thinking lines: depth, score, time (centiseconds), nodes, moves; the prompts run into them.
    sed -e 's/tarvo> //g' "$scratch/out" | awk '$1 ~ /^[0-9]+$/ && $2 ~ /^-?[0-9]+$/ && NF >= 4 {print $1, $2, $4}' >"$scratch/lines"
    local sum nodes
    sum=$(md5sum <"$scratch/lines" | cut -c1-8)
    nodes=$(awk -v d="$depth" '$1 == d {n += $3} END{print n + 0}' "$scratch/lines")
    awk -v n="$nodes" -v ns="$((end - start))" -v s="$sum" 'BEGIN{printf "%.0f %d/%s\n", n / (ns / 1e9), n, s}'
}

median() { sort -n | awk '{a[NR]=$1} END{print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

old_nps=() new_nps=() old_sig= new_sig= same=yes
for ((i = 1; i <= runs; i++)); do
    read -r nps sig < <(bench "$scratch/build/$target")
    old_nps+=("$nps")
    [ -z "$old_sig" ] && old_sig=$sig
    [ "$sig" = "$old_sig" ] || same=no
    read -r nps sig < <(bench "$scratch/tree/$target")
    new_nps+=("$nps")
    [ -z "$new_sig" ] && new_sig=$sig
    [ "$sig" = "$new_sig" ] || same=no
    echo "run $i: ${old_nps[-1]} vs ${new_nps[-1]} nodes/s"
done
[ "$old_sig" = "$new_sig" ] || same=no

old=$(printf '%s\n' "${old_nps[@]}" | median)
new=$(printf '%s\n' "${new_nps[@]}" | median)
echo "set $set, depth $depth, $runs runs each"
label=signature
[ "$set" = bench ] && label=Bench:
echo "${commit:0:7}: median $old nodes/s, $label $old_sig"
echo "working tree: median $new nodes/s, $label $new_sig"
awk -v a="$old" -v b="$new" 'BEGIN{printf "ratio %.2f\n", (a > 0 ? b / a : 0)}'
if [ "$same" = yes ]; then
    echo "signatures equal"
else
    echo "signatures DIFFER"
    exit 1
fi
