#!/usr/bin/env bash
# Tarvok chess engine.
# The net's loop in miniature: per variant a few self-play games at few nodes, their records read
# back, a small net trained on them, and the engine loading that net and searching with it.
# Usage: tools/net-smoke.sh [BUILD_DIR]
set -euo pipefail

build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvok-net-smoke.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "net-smoke: $*"; exit 1; }

for variant in normal knightmate; do
    start=$SECONDS
    "$here/datagen.py" -e "$build/tarvok" -v "$variant" -o "$scratch/$variant" -j 2 --games 6 \
        --nodes 400 --max-plies 80 --seed 1 >/dev/null || fail "$variant: datagen failed"
    "$here/datagen.py" -e "$build/tarvok" --check "$scratch/$variant" >"$scratch/check.txt" ||
        { cat "$scratch/check.txt"; fail "$variant: records do not read back as legal positions"; }
    "$build/tarvok-train" -v "$variant" -j 2 --hidden 32 --epochs 4 --batch 32 --lr 0.005 \
        --warmup 10 --validation 0.1 --quiet -o "$scratch/$variant.nnue" "$scratch/$variant" >"$scratch/train.txt" ||
        { cat "$scratch/train.txt"; fail "$variant: training failed"; }
    records=$(tail -n 1 "$scratch/check.txt")
    # The engine loads the net through its setting, when it has one, and plays with it.
    setting=EvalFile
    [ "$variant" = knightmate ] && setting=EvalFileKnightmate
    options=$(printf 'uci\nquit\n' | "$build/tarvok")
    if grep -q "option name $setting " <<<"$options"; then
        uci_variant=""
        [ "$variant" = knightmate ] && uci_variant="setoption name UCI_Variant value knightmate"
        answer=$(printf '%s\n' uci "$uci_variant" "setoption name Search value modern" \
            "setoption name Eval value net" "setoption name $setting value $scratch/$variant.nnue" \
            isready "go depth 6" isready quit | "$build/tarvok")
        grep -qi "error" <<<"$answer" && { echo "$answer"; fail "$variant: the engine refused the net"; }
        grep -q "^info string net .*($scratch/$variant.nnue)" <<<"$answer" ||
            { echo "$answer"; fail "$variant: the engine does not name the net as in use"; }
        grep -q "^bestmove " <<<"$answer" || { echo "$answer"; fail "$variant: no bestmove with the net"; }
        loaded="the engine searched with it"
    else
        loaded="the engine has no $setting setting: not loaded"
    fi
    echo "net-smoke $variant: $records; $(grep '^kept' "$scratch/train.txt"); $loaded;" \
        "$((SECONDS - start)) s"
done
