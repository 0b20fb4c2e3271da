#!/usr/bin/env bash
# Tarvok chess engine.
# Nodes per second of Tarvok and other xboard engines on the same positions, each by its own count.
set -euo pipefail

usage() {
    cat <<'EOF'
Usage: tools/compare-engines.sh [-e TARVOK] [-t SECONDS] [-r ROUNDS] [-v normal|knightmate|both]

Sends each engine, over the xboard protocol (setboard, post, st SECONDS, go), four positions of a
variant, in turn: position by position, engine by engine, ROUNDS times (default 1). Each search's
speed is the node count over the time of the engine's own last thinking line; the script prints
every search and then, per engine and variant, the median in millions of nodes per second.

Engines: Tarvok (TARVOK, default build/release/tarvok), HoiChess (`hoichess --norc -x on` with
`hash size 1M` and `cores 1`; normal chess only) and Fairy-Max (`fairymax`, both variants), each
when installed. SECONDS defaults to 4.
EOF
}

tarvok=build/release/tarvok seconds=4 rounds=1 variants="normal knightmate"
while [ $# -gt 0 ]; do
    case "$1" in
        -e) tarvok=${2:?}; shift 2 ;;
        -t) seconds=${2:?}; shift 2 ;;
        -r) rounds=${2:?}; shift 2 ;;
        -v) variants=${2:?}; [ "$variants" = both ] && variants="normal knightmate"; shift 2 ;;
        -h | --help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done
[ -x "$tarvok" ] || { echo "no engine at $tarvok (make release)" >&2; exit 2; }

find_program() { command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; } || true; }
hoichess=$(find_program hoichess)
fairymax=$(find_program fairymax)

normal_positions=(
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP2BPPP/R1BQ1RK1 w - - 0 1"
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"
)
knightmate_positions=(
    "rmbqkbmr/pppppppp/8/8/8/8/PPPPPPPP/RMBQKBMR w KQkq - 0 1"
    "rmb1kbmr/ppp2ppp/4p3/3p4/3PP2q/3Q4/PPP2PPP/RMB1KBMR w KQkq - 0 4"
    "r3k3/pp3ppp/8/8/8/8/PP3PPP/4K2R w - - 0 1"
    "3k4/2m5/8/8/8/8/2M2P2/3K4 w - - 0 1"
)

# The position in the protocol's edit mode, for an engine without setboard: white's pieces, then
# black's. Every position here has white to move.
edit_commands() {  # fen
    local placement=${1%% *} rank=7 file=0 c i white=() black=()
    for ((i = 0; i < ${#placement}; i++)); do
        c=${placement:i:1}
        case "$c" in
            /) rank=$((rank - 1)); file=0 ;;
            [1-8]) file=$((file + c)) ;;
            *)
                local square
                square=$(printf "\\$(printf '%03o' $((97 + file)))")$((rank + 1))
                if [[ $c =~ [A-Z] ]]; then white+=("$c$square"); else black+=("${c^^}$square"); fi
                file=$((file + 1)) ;;
        esac
    done
    printf '%s\n' edit '#' "${white[@]}" c "${black[@]}" .
}

# One search: prints "NODES CENTISECONDS" from the last thinking line before the move.
search() {  # name, variant, fen
    local cmd setup=""
    case "$1" in
        tarvok) cmd=("$tarvok") ;;
        hoichess) cmd=("$hoichess" --norc -x on); setup=$'hash size 1M\ncores 1' ;;
        fairymax) cmd=("$fairymax") ;;
    esac
    local fen=$3
    # Knightmate's commoner is M in every position here, as xboard writes it.
    coproc ENGINE { "${cmd[@]}" 2>/dev/null; }
    local in=${ENGINE[1]} out=${ENGINE[0]} pid=$ENGINE_PID
    {
        echo xboard
        echo "protover 2"
        [ -n "$setup" ] && echo "$setup"
        echo new
        [ "$2" = knightmate ] && echo "variant knightmate"
        echo force
        if [ "$1" = fairymax ]; then edit_commands "$fen"; else echo "setboard $fen"; fi
        echo post
        echo "st $seconds"
        echo go
    } >&"$in"
    local line last="" deadline=$((SECONDS + 20 * seconds + 30))
    while IFS= read -r -t $((deadline - SECONDS > 0 ? deadline - SECONDS : 1)) line <&"$out"; do
        line=${line%$'\r'}
        if [[ $line =~ ^move\  ]]; then break; fi
        # depth score time nodes ..., as every xboard engine posts it
        if [[ $line =~ ^\ *[0-9]+\ +-?[0-9]+\ +[0-9]+\ +[0-9]+ ]]; then last=$line; fi
    done
    echo quit >&"$in" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    read -r _ _ cs nodes _ <<<"$last"
    echo "${nodes:-0} ${cs:-0}"
}

median() { sort -g | awk '{a[NR]=$1} END{if (NR == 0) print 0; else print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for variant in $variants; do
    engines=(tarvok)
    [ "$variant" = normal ] && [ -n "$hoichess" ] && engines+=(hoichess)
    [ -n "$fairymax" ] && engines+=(fairymax)
    declare -n positions="${variant}_positions"
    for ((r = 1; r <= rounds; r++)); do
        for i in "${!positions[@]}"; do
            for e in "${engines[@]}"; do
                read -r nodes cs < <(search "$e" "$variant" "${positions[$i]}")
                mnps=$(awk -v n="$nodes" -v c="$cs" 'BEGIN{printf "%.2f", (c > 0 ? n / (c / 100) / 1e6 : 0)}')
                printf '%-10s %-9s position %d round %d: %10d nodes in %5.2f s, %s Mnps\n' "$variant" "$e" \
                    $((i + 1)) "$r" "$nodes" "$(awk -v c="$cs" 'BEGIN{print c / 100}')" "$mnps"
                echo "$variant $e $mnps" >>"$results"
            done
        done
    done
    unset -n positions
done

echo "median Mnps (each engine's own nodes over its own time, ${seconds} s a move):"
while read -r variant e; do
    printf '  %-10s %-9s %s\n' "$variant" "$e" "$(awk -v v="$variant" -v e="$e" '$1 == v && $2 == e {print $3}' "$results" | median)"
done < <(awk '{print $1, $2}' "$results" | awk '!seen[$0]++')
