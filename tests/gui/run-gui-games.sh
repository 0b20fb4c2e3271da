#!/usr/bin/env bash
# Tarvok: plays real games against Fairy-Max through xboard under Xvfb, in normal chess and
# Knightmate, and fails on any illegal move, crash, stall, time loss or protocol fault.
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: tests/gui/run-gui-games.sh [options]

Plays Tarvok against another xboard engine (Fairy-Max by default) in real xboard matches under
Xvfb, alternating colours, then checks every game (tests/gui/check_gui_games.py) and prints the
results and the engine's move times. Exit status 0 when every game is clean, 1 when any game
shows a fault of the engine, 2 on a usage error or a missing tool. Installs nothing: it needs
xboard, xvfb-run (package xvfb), xauth, fairymax and python3.

Options:
  -v, --variants LIST  comma-separated variants: normal, knightmate (default: normal,knightmate)
  -n, --games N        games per variant (default: 2)
  --tc MIN[:SEC]       time per session, xboard's -tc (default: 0:30)
  --inc SEC            increment per move, xboard's -inc (default: none)
  --mps N              moves per session, xboard's -mps (default: xboard's 40; ignored with --inc)
  --st MIN[:SEC]       fixed time per move, xboard's -st, instead of --tc/--inc/--mps
  --fen FILE           start the games from the positions in FILE (one FEN a line, in xboard's
                       letters: M for the Knightmate commoner), each played twice with colours
                       swapped; -n is then ignored
  -e, --engine PATH    engine binary (default: build/release/tarvok)
  --uci                the engine speaks UCI, through PolyGlot (xboard's -fUCI; normal chess only:
                       PolyGlot knows no Knightmate)
  --opponent CMD       opponent engine command (default: fairymax)
  -j, --jobs N         xboard matches run at the same time, each under its own Xvfb and HOME;
                       the games of a variant are split into matches of two (default: 1)
  -o, --out DIR        where the PGN files and debug logs go (default: a new directory in /tmp)
  --timeout SEC        limit for one match before it counts as stalled (default: from the clock)
  --analyse            instead of games, an analysis session per variant: xboard analyses the
                       game tests/gui/analysis-VARIANT.pgn move by move (-initialMode AnalyzeFile),
                       then leaves analysis; the checker looks for thinking lines, status answers
                       and a clean exit
  --delay SEC          seconds per position in an analysis session (default: 2)
  -h, --help           this text

Examples:
  tests/gui/run-gui-games.sh -n 2 --tc 0:20 --inc 0.2
  tests/gui/run-gui-games.sh -v knightmate -n 6 --mps 40 --tc 1:00 -j 3
  tests/gui/run-gui-games.sh -n 4 --st 0:05 -j 4
  tests/gui/run-gui-games.sh --analyse
EOF
}

repo=$(cd "$(dirname "$0")/../.." && pwd)
variants=normal,knightmate
games=2
tc=0:30
inc=
mps=
st=
engine=$repo/build/release/tarvok
opponent=fairymax
jobs=1
out=
limit=
fen=
analyse=
delay=2
uci=

die() {
    echo "run-gui-games: $*" >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        -v | --variants) variants=${2:?}; shift 2 ;;
        -n | --games) games=${2:?}; shift 2 ;;
        --tc) tc=${2:?}; shift 2 ;;
        --inc) inc=${2:?}; shift 2 ;;
        --mps) mps=${2:?}; shift 2 ;;
        --st) st=${2:?}; shift 2 ;;
        --fen) fen=${2:?}; shift 2 ;;
        -e | --engine) engine=${2:?}; shift 2 ;;
        --uci) uci=1; shift ;;
        --opponent) opponent=${2:?}; shift 2 ;;
        -j | --jobs) jobs=${2:?}; shift 2 ;;
        -o | --out) out=${2:?}; shift 2 ;;
        --timeout) limit=${2:?}; shift 2 ;;
        --analyse) analyse=1; shift ;;
        --delay) delay=${2:?}; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; die "unknown option: $1" ;;
    esac
done

[[ $games =~ ^[1-9][0-9]*$ ]] || die "--games needs a positive number"
[[ $jobs =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a positive number"
IFS=, read -r -a variant_list <<<"$variants"
for v in "${variant_list[@]}"; do
    [[ $v == normal || $v == knightmate ]] || die "unknown variant: $v (normal or knightmate)"
    [[ -n $uci && $v != normal ]] && die "--uci plays normal chess only (-v normal)"
done

# Debian installs the engines and xboard in /usr/games.
export PATH=$PATH:/usr/games
missing=()
tools=(xboard xvfb-run xauth python3 "${opponent%% *}")
[ -n "$uci" ] && tools+=(polyglot)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[ ${#missing[@]} -eq 0 ] || die "missing: ${missing[*]} (apt-get install xboard xvfb xauth fairymax python3${uci:+ polyglot})"
[ -x "$engine" ] || die "no engine binary at $engine (make release builds it)"
engine=$(cd "$(dirname "$engine")" && pwd)/$(basename "$engine")
positions=()
if [ -n "$fen" ]; then
    [ -r "$fen" ] || die "cannot read $fen"
    while IFS= read -r line; do
        [[ $line =~ ^[[:space:]]*(#|$) ]] || positions+=("$line")
    done <"$fen"
    [ ${#positions[@]} -gt 0 ] || die "no position in $fen"
    games=$((2 * ${#positions[@]}))
fi

# Seconds in xboard's MIN[:SEC] notation.
seconds() {
    local m=${1%%:*} s=0
    [[ $1 == *:* ]] && s=${1#*:}
    awk -v m="$m" -v s="$s" 'BEGIN { printf "%d", m * 60 + s }'
}

# A stall limit per game: both clocks run out over 300 moves a side, and some slack.
clock_args=()
if [ -n "$st" ]; then
    clock_args=(-st "$st")
    control="st $st"
    game_limit=$(($(seconds "$st") * 2 * 300 + 120))
else
    clock_args=(-tc "$tc")
    base=$(seconds "$tc")
    if [ -n "$inc" ]; then
        clock_args+=(-inc "$inc")
        control="$tc+$inc"
        game_limit=$(awk -v b="$base" -v i="$inc" 'BEGIN { printf "%d", 2 * (b + 300 * i) + 120 }')
    else
        [ -n "$mps" ] && clock_args+=(-mps "$mps")
        control="${mps:-40}/$tc"
        game_limit=$((2 * base * (300 / ${mps:-40} + 1) + 120))
    fi
fi

if [ -z "$out" ]; then
    out=$(mktemp -d /tmp/tarvok-gui.XXXXXX)
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Runs one xboard match in its own directory, with its own HOME (xboard keeps ~/.xboardrc) and
# its own X server; never fails, so that the checker sees every match. The engine runs under
# engine_wrapper.py, which records every exit status in engine-exits: xboard itself does not
# notice an engine that dies, and shows only a loss on time.
run_match() {
    local dir=$1 variant=$2 count=$3 display=$4
    mkdir -p "$dir/home"
    printf 'variant=%s\ncontrol=%s\ngames=%s\nprotocol=%s\n' "$variant" "$control" "$count" \
        "${uci:+uci}" >"$dir/match.conf"
    local status=0 start=() protocol=()
    # PolyGlot's own log shows the UCI side of the talk, for the checker.
    [ -n "$uci" ] && protocol=(-fUCI -firstOptions "Polyglot Log=1")
    if [ -s "$dir/positions.fen" ]; then
        # Every position twice, the engines swapping colours.
        start=(-loadPositionFile "$dir/positions.fen" -loadPositionIndex -2)
    fi
    (
        cd "$dir"
        HOME=$dir/home timeout -k 20 "${limit:-$((game_limit * count))}" \
            xvfb-run -a -n "$display" -s "-screen 0 1024x768x24" \
            xboard -fcp "$repo/tests/gui/engine_wrapper.py $dir/engine-exits $engine" -fd "$dir" "${protocol[@]}" \
            -scp "$opponent" -sd "$dir" \
            -firstProtocolVersion 2 -secondProtocolVersion 2 -variant "$variant" \
            -matchGames "$count" "${clock_args[@]}" "${start[@]}" \
            -saveGameFile "$dir/games.pgn" -debugMode true -nameOfDebugFile "$dir/xboard.debug" \
            -popupExitMessage false -popupMoveErrors false -saveSettingsOnExit false \
            -autoCallFlag true -testClaims true -testLegality true -ponderNextMove false \
            -usePolyglotBook false -reuseFirst false -reuseSecond false -soundProgram true \
            -firstComputerString "" -secondComputerString "" -noGUI
    ) >"$dir/xboard.out" 2>&1 </dev/null || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        touch "$dir/timed-out"
    fi
    return 0
}

# One analysis session: xboard loads the game and analyses each position for the delay, then
# sends exit and stays idle; it is ended after the moves and some slack, which is no stall.
run_analysis() {
    local dir=$1 variant=$2 display=$3 pgn=$repo/tests/gui/analysis-$2.pgn
    mkdir -p "$dir/home"
    local plies
    plies=$(sed -e '/^\[/d' -e 's/[0-9]*\.//g' -e 's/\*//' "$pgn" | wc -w)
    printf 'mode=analysis\nvariant=%s\ncontrol=analysis %s s\ngames=0\n' "$variant" "$delay" >"$dir/match.conf"
    (
        cd "$dir"
        HOME=$dir/home timeout -k 20 $(((plies + 2) * delay + 15)) \
            xvfb-run -a -n "$display" -s "-screen 0 1024x768x24" \
            xboard -fcp "$repo/tests/gui/engine_wrapper.py $dir/engine-exits $engine" -fd "$dir" \
            -firstProtocolVersion 2 -variant "$variant" -loadGameFile "$pgn" -loadGameIndex 1 \
            -initialMode AnalyzeFile -timeDelay "$delay" -showThinking true \
            -debugMode true -nameOfDebugFile "$dir/xboard.debug" \
            -popupExitMessage false -popupMoveErrors false -saveSettingsOnExit false \
            -usePolyglotBook false -soundProgram true -firstComputerString "" -noGUI
    ) >"$dir/xboard.out" 2>&1 </dev/null || true
}

if [ -n "$analyse" ]; then
    for variant in "${variant_list[@]}"; do
        [ -f "$repo/tests/gui/analysis-$variant.pgn" ] || die "no game to analyse: tests/gui/analysis-$variant.pgn"
    done
    echo "run-gui-games: $engine analysing, ${variant_list[*]}, $delay s a position; logs in $out"
    dirs=()
    index=0
    for variant in "${variant_list[@]}"; do
        dir=$out/analysis-$variant
        rm -rf "$dir"
        mkdir -p "$dir"
        dirs+=("$dir")
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        run_analysis "$dir" "$variant" $((200 + ($$ % 300) * 20 + index % 20)) &
        index=$((index + 1))
        sleep 1
    done
    wait
    status=0
    python3 "$repo/tests/gui/check_gui_games.py" "${dirs[@]}" || status=$?
    [ "$status" -eq 0 ] || echo "run-gui-games: FAILED; xboard debug logs are in $out" >&2
    exit "$status"
fi

echo "run-gui-games: $engine vs $opponent, ${variant_list[*]}, $games games each, $control; logs in $out"
dirs=()
index=0
for variant in "${variant_list[@]}"; do
    # Matches of two games each, so that every match gives the engine both colours.
    pairs=$((games / 2))
    matches=$((pairs > 0 ? pairs : 1))
    [ "$matches" -gt "$jobs" ] && matches=$jobs
    for ((k = 0; k < matches; k++)); do
        count=$((pairs / matches * 2))
        [ "$k" -lt $((pairs % matches)) ] && count=$((count + 2))
        [ "$k" -eq $((matches - 1)) ] && count=$((count + games % 2))
        dir=$out/$variant-$((k + 1))
        rm -rf "$dir"
        mkdir -p "$dir"
        if [ ${#positions[@]} -gt 0 ]; then
            # Each match plays its own share of the positions, two games each.
            for ((p = k; p < ${#positions[@]}; p += matches)); do
                printf '%s\n' "${positions[p]}"
            done >"$dir/positions.fen"
            count=$((2 * $(wc -l <"$dir/positions.fen")))
        fi
        dirs+=("$dir")
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        # A distinct first display number per match keeps parallel xvfb-run -a from racing.
        run_match "$dir" "$variant" "$count" $((200 + ($$ % 300) * 20 + index % 20)) &
        index=$((index + 1))
        sleep 1
    done
done
wait

timed_out=()
for dir in "${dirs[@]}"; do
    [ -e "$dir/timed-out" ] && timed_out+=(--timed-out "$dir")
done
status=0
python3 "$repo/tests/gui/check_gui_games.py" "${timed_out[@]}" "${dirs[@]}" || status=$?
if [ "$status" -ne 0 ]; then
    echo "run-gui-games: FAILED; PGN files and xboard debug logs are in $out" >&2
fi
exit "$status"
