#!/bin/sh
# Tarvok chess engine.
# Writes an opening book for normal chess from a PGN file of ECO lines (pgn-extract's eco.pgn).
# Usage: tools/make-book.sh [ECO_PGN] [BOOK]   (defaults: Debian's eco.pgn and book.txt)
#
# Weighting: every ECO code gets the same weight, shared among its lines (each line is written
# round(WEIGHT / lines of its code) times, at least once). The codes were handed out by how much
# theory an opening has, so this follows master practice far better than counting lines: 1.e4 and
# 1.d4 get about 40% and 50% of the first moves, the irregular openings of A00 together 0.2%, and
# within 1.e4 the Sicilian and 1...e5 share most of the weight.
set -eu

eco=${1:-/usr/share/pgn-extract/eco.pgn}
book=${2:-book.txt}
weight=${WEIGHT:-24}

if [ ! -r "$eco" ]; then
    echo "make-book: no ECO file at $eco (Debian: apt-get install pgn-extract)" >&2
    exit 2
fi

# The book file takes moves only: no move numbers, comments, variations, NAGs or results, and only
# the first 127 characters of a line count, so a longer line is cut after its last whole move.
awk -v weight="$weight" '
function flush() {
    if (moves != "") { line[++lines] = moves; code[lines] = eco; per_code[eco]++ }
    moves = ""; eco = ""
}
function add(token) {
    sub(/^[0-9]+\.+/, "", token)                      # "1." or "12..." or "1.e4"
    if (token == "" || token ~ /^\$/) return           # a number alone, or a NAG
    if (token ~ /^(\*|1-0|0-1|1\/2-1\/2)$/) { done = 1; return }
    if (done) return
    if (length(moves) + 1 + length(token) > 127) { done = 1; return }
    moves = moves == "" ? token : moves " " token
}
{
    sub(/\r$/, "")
    text = $0
    # Comments and variations, which may span lines, are dropped.
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (in_comment) { if (c == "}") in_comment = 0; continue }
        if (c == "{") { in_comment = 1; continue }
        if (c == ";" && depth == 0) break
        if (c == "(") { depth++; continue }
        if (c == ")") { if (depth > 0) depth--; continue }
        if (depth == 0) out = out c
    }
    if (out ~ /^[ \t]*\[/) {
        if (!in_tags) { flush(); in_tags = 1; done = 0 }
        if (out ~ /^[ \t]*\[ECO "/) { eco = out; sub(/^[ \t]*\[ECO "/, "", eco); sub(/".*/, "", eco) }
        next
    }
    in_tags = 0
    n = split(out, token, /[ \t]+/)
    for (i = 1; i <= n; i++) add(token[i])
}
END {
    flush()
    for (i = 1; i <= lines; i++) {
        copies = int(weight / per_code[code[i]] + 0.5)
        if (copies < 1) copies = 1
        for (k = 0; k < copies; k++) print line[i]
    }
}' "$eco" >"$book.tmp"
mv "$book.tmp" "$book"
echo "$book: $(wc -l <"$book") lines from $(grep -c '^\[ECO ' "$eco" || true) ECO lines of $eco"
