#!/usr/bin/env bash
# Calibrates the playing levels: for each UCI_Elo given, a match of the engine at that level
# against Stockfish limited to the same UCI_Elo (stockfish's UCI_Elo follows a public rating
# list), then one table row per level. A level is calibrated when it scores about 50%.
# LEVEL:ELO plays the engine's level LEVEL against Stockfish at ELO; `full` is full strength.
#
#   tools/calibrate-levels.sh [-n GAMES] [-j JOBS] [--tc TC] [-e ENGINE] [-o DIR] ELO|LEVEL:ELO...
#   tools/calibrate-levels.sh -n 40 -j 8 1400 1800 full:2200 full:2400
#
# Each level's games stay in DIR/elo-N (match.py's pair folders, summed again by
# tests/gui/match.py --report DIR/elo-N). Needs xboard, xvfb, polyglot and stockfish.
set -euo pipefail
cd "$(dirname "$0")/.."

games=40 jobs=4 tc=1:00+0.6 engine=build/release/tarvok out=""
usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
elos=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) games=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --tc) tc=$2; shift 2 ;;
    -e) engine=$2; shift 2 ;;
    -o) out=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "calibrate-levels: unknown option $1" >&2; usage ;;
    *) elos+=("$1"); shift ;;
  esac
done
[ ${#elos[@]} -gt 0 ] || usage
[ -n "$out" ] || out=$(mktemp -d /tmp/calibrate-XXXXXX)
mkdir -p "$out"  # each level's summary is written beside its games from the start
command -v stockfish >/dev/null || [ -x /usr/games/stockfish ] || {
  echo "calibrate-levels: stockfish is not installed (apt-get install stockfish)" >&2; exit 2; }
sf=$(command -v stockfish || echo /usr/games/stockfish)

rows=()
for arg in "${elos[@]}"; do
  level=${arg%%:*} elo=${arg##*:}
  dir="$out/$level-$elo"
  # The level plays the modern search with its other settings at their defaults. It is set by
  # program arguments: the engine announces no options to xboard, which drops -firstOptions
  # for options it was not told of, and the level would play at full strength.
  own="UCI_LimitStrength=true UCI_Elo=$level"
  [ "$level" = full ] && own="UCI_LimitStrength=false"
  tests/gui/match.py -n "$games" -j "$jobs" --tc "$tc" -o "$dir" \
    --options2 "UCI_LimitStrength=1,UCI_Elo=$elo" \
    --name1 "Tarvok $level" --name2 "Stockfish $elo" \
    "$engine Search=modern $own" "uci:$sf" | tee "$dir.txt" || true
  rows+=("$level against $elo:  $(grep -m1 '^games ' "$dir.txt" || echo 'no result')")
done
echo
echo "level, result against Stockfish at the same UCI_Elo ($tc, $games games a level)"
for r in "${rows[@]}"; do echo "$r"; done
