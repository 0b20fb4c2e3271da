#!/usr/bin/env bash
# Tarvok chess engine.
# Checks every line of the perft table with tarvok-perft and reports the generator's speed.
# Usage: tools/perft-suite.sh [PERFT_BINARY] [TABLE]
set -u

perft=${1:-build/release/tarvok-perft}
table=${2:-tests/data/perft.tsv}
[ -x "$perft" ] || { echo "no perft binary at $perft"; exit 2; }
[ -r "$table" ] || { echo "no perft table at $table"; exit 2; }

# Rows to check, for the progress count: every line but the header and empty ones.
rows=$(awk -F'\t' '$1 != "" && $1 != "variant"' "$table" | wc -l)

lines=0 failures=0 total_nodes=0 total_ms=0
while IFS=$'\t' read -r variant fen depth expected; do
    [ "$variant" = variant ] && continue  # header
    [ -n "$variant" ] || continue
    output=$("$perft" "$fen" "$depth" "$variant")
    nodes=$(sed -n 's/^nodes \([0-9]*\)$/\1/p' <<<"$output")
    # "time 1.234 s, ..." in milliseconds, without floating point in the shell.
    ms=$(sed -n 's/^time \([0-9]*\)\.\([0-9]\{3\}\) s.*/\1\2/p' <<<"$output")
    lines=$((lines + 1))
    total_nodes=$((total_nodes + ${nodes:-0}))
    total_ms=$((total_ms + 10#${ms:-0}))
    progress=$(printf '%*d/%d %-10s depth %d' ${#rows} "$lines" "$rows" "$variant" "$depth")
    if [ "${nodes:-}" != "$expected" ]; then
        failures=$((failures + 1))
        echo "$progress FAIL: ${nodes:-no count}, expected $expected: $fen"
    else
        echo "$progress ok: $nodes nodes in $((10#${ms:-0} / 1000)).$(printf '%03d' $((10#${ms:-0} % 1000))) s"
    fi
done <"$table"

nps=0
[ "$total_ms" -gt 0 ] && nps=$((total_nodes * 1000 / total_ms))
echo "$lines lines, $failures failed, $total_nodes nodes in $((total_ms / 1000)).$(printf '%03d' $((total_ms % 1000))) s, $nps nodes/s"
[ "$failures" -eq 0 ]
