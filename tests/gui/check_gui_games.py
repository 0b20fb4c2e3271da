#!/usr/bin/env python3
# Tarvok: reads the PGN files and xboard debug logs of GUI matches against another engine and
# reports results, move times and every protocol fault of the engine.
"""Check xboard matches of Tarvok (xboard's first engine) against another engine.

Each match directory holds games.pgn, xboard.debug, engine-exits (pid and exit status of every
engine process) and match.conf (variant=, control=, games=, protocol=) as tests/gui/run-gui-games.sh leaves
them; a UCI match (protocol=uci, the engine behind PolyGlot) also holds PolyGlot's polyglot.log. Exit status 1 when any game shows a fault of the
engine: a loss by illegal move, crash, stall or time, an engine process that did not end with
status 0, a move or position of the GUI that the engine did not accept, a missing or unfinished
game; under a fixed time per move also a move longer than it, or a game in which fewer than half
the moves used more than half of it. A directory with mode=analysis in match.conf holds an
analysis session instead (see check_analysis).
"""

import argparse
import collections
import re
import sys
from pathlib import Path

ENGINE_NAME = "Tarvok"
PGN_NAME = None  # the first engine's exact name in the PGN tags, when the match tool set it

# One exchange in xboard's debug log: "<ms> >first : text" (sent) or "<ms> <first : text"
# (received). An empty send leaves its prefix on the same line as the next one.
ENTRY = re.compile(r"(\d+) ([<>])(first|second)\s*: ?")
NEW_GAME = re.compile(r"^New game \((\d+)\): .* \(([wb])\)\s*$")
GAME_ENDS = re.compile(r"^GameEnds\((\d+), (.*), (\d+)\)\s*$")

# PolyGlot writes the score with its sign: "5 +41 2 14414 ...".
THINKING = re.compile(r"^\s*(-?\d+) +([+-]?\d+) +(-?\d+) +(-?\d+)(?: |$)")
ENGINE_MOVE = re.compile(r"^move (\S+)\s*$")
COORD_MOVE = re.compile(r"^[a-h][1-8][a-h][1-8](=?[qrbnmkQRBNMK])?$")
# The engine's answers to a line it did not take: at the prompt, and under a GUI for a move and
# for anything else.
REFUSAL = re.compile(r"^(?:no such move or command|Illegal move|Error \(unknown command\)): (.*)$")
STATUS = re.compile(r"^stat01: -?\d+ \d+ -?\d+ \d+ \d+$")

# Lines the engine prints that are fine under a GUI: banner, features, protocol answers,
# game-end lines.
KNOWN_LINES = [
    re.compile(p)
    for p in (
        r"^$",
        r"^Tarvok \d",
        r"^\[Knightmate edition",
        r"^In addition to normal chess",
        r"^plays the Knightmate chess variant\.$",
        r"^Tarvok is free software",
        r"^It comes with absolutely no warranty",
        r"^merchantability or fitness",
        r"^Type 'help' for a list of commands$",
        r"^(tarvo> )?feature done=0$",
        r"^feature [a-z]+=",
        r"^feature (accepted|rejected)$",
        r"^pong -?\d+$",
        r"^\[variant = (normal|knightmate)\]$",
        r"^resign$",
        r"^computer mates$",
        r"^game over: ",
        r"^(1-0|0-1|1/2-1/2)$",
        r"^game is a draw$",
        r"^(1-0 \{White Mates\}|0-1 \{Black Mates\}|1/2-1/2 \{Draw\}|\* \{Game unfinished\})$",
        r"^book: ",
        r"^PolyGlot \d",
    )
]

# xboard's words for a game lost through a fault rather than over the board.
FORFEIT = re.compile(
    r"on time|flag fell|out of time|illegal|forfeit|exited unexpectedly|false .*claim|"
    r"rejected|error|does not|crash",
    re.IGNORECASE,
)


def budget_ms(centiseconds, uci_increment_ms=None):
    """The engine's own budget after `time`: 1/60 of the clock from 45 s up, else 1/100. Under
    UCI (uci_increment_ms not None) a thirtieth of the clock less 30 ms plus three quarters of the
    increment, at most an eighth (movestogo, which only shortens the thirtieth, is left out)."""
    remaining = centiseconds * 10
    if uci_increment_ms is not None:
        available = max(remaining - 30, 1)
        return max(min(available // 30 + uci_increment_ms * 3 // 4, available // 8), 1)
    return remaining // 60 if centiseconds >= 4500 else remaining // 100


def read_polyglot(path):
    """What PolyGlot's log shows of the UCI talk: the faults of the engine, and the count of each
    command it was sent."""
    faults = []
    sent = collections.Counter()
    if not path.exists():
        return faults, sent
    for raw in path.read_text(errors="replace").splitlines():
        parts = raw.split(" ", 2)
        if len(parts) < 3:
            continue
        who, text = parts[1].rstrip(":"), parts[2].strip()
        if who == "Adapter->Engine" and text != "EOF":
            sent[text.split()[0]] += 1
        elif who == "Engine->Adapter" and text.startswith("info string error"):
            faults.append(f"engine answered PolyGlot with {text!r}")
    return faults, sent


def read_conf(directory):
    conf = {}
    path = directory / "match.conf"
    if path.exists():
        for line in path.read_text().splitlines():
            key, _, value = line.partition("=")
            conf[key.strip()] = value.strip()
    return conf


def read_pgn(path):
    """Games of a PGN file as dicts: tags, result, and the closing comment (xboard's reason)."""
    games = []
    if not path.exists():
        return games
    text = path.read_text(errors="replace")
    for chunk in re.split(r"(?m)^(?=\[Event )", text):
        if not chunk.strip():
            continue
        tags = dict(re.findall(r'(?m)^\[(\w+) "([^"]*)"\]', chunk))
        body = re.sub(r'(?m)^\[\w+ "[^"]*"\]\s*$', "", chunk).strip()
        end = re.search(r"(?:\{([^}]*)\}\s*)?(1-0|0-1|1/2-1/2|\*)\s*$", body)
        games.append(
            {
                "tags": tags,
                "result": end.group(2) if end else tags.get("Result", "*"),
                "reason": (end.group(1) or "").strip() if end else "",
            }
        )
    return games


def split_entries(line):
    """The (ms, direction, engine, text) exchanges on one debug-log line, or None."""
    found = list(ENTRY.finditer(line))
    if not found or found[0].start() != 0:
        return None
    out = []
    for i, m in enumerate(found):
        stop = found[i + 1].start() if i + 1 < len(found) else len(line)
        out.append((int(m.group(1)), m.group(2), m.group(3), line[m.end():stop].rstrip("\n")))
    return out


class GameLog:
    """What the debug log shows of one game, seen from the engine's side."""

    def __init__(self, number, colour):
        self.number = number
        self.colour = colour  # engine's colour from xboard's "New game" line: w or b
        self.moves = []  # (ms taken, move, budget ms or None, clock cs or None, depth or None)
        self.faults = []
        self.warnings = []
        self.ends = []


def fixed_time_ms(control):
    """The seconds per move of a control "st MIN[:SEC]", in ms, or None for a clock control."""
    m = re.match(r"^st (\d+)(?::(\d+))?$", control)
    return None if not m else (int(m.group(1)) * 60 + int(m.group(2) or 0)) * 1000


def uci_increment_ms(conf):
    """The increment PolyGlot passes on in a UCI match (whole seconds of xboard's -inc), or None
    outside UCI."""
    if conf.get("protocol") != "uci":
        return None
    _, plus, inc = conf.get("control", "").partition("+")
    return int(float(inc)) * 1000 if plus else 0


def read_debug(path, uci_increment=None, fixed_ms=None):
    """Per game the engine's move times and protocol problems; game 0 is the set-up before.
    With a fixed time per move (fixed_ms) that is every move's budget."""
    games = {0: GameLog(0, "?")}
    current = games[0]
    last_sent_ms = None
    last_clock = None
    last_depth = None
    sent_words = collections.Counter()
    if not path.exists():
        return games, sent_words
    for raw in path.read_text(errors="replace").splitlines():
        m = NEW_GAME.match(raw)
        if m:
            current = GameLog(int(m.group(1)), m.group(2))
            games[current.number] = current
            last_sent_ms = last_clock = last_depth = None
            continue
        m = GAME_ENDS.match(raw)
        if m:
            current.ends.append(m.group(2))
            continue
        entries = split_entries(raw)
        if entries is None:
            continue
        for ms, direction, who, text in entries:
            if who != "first":
                continue
            if direction == ">":
                if not text.strip():
                    continue
                last_sent_ms = ms
                word = text.split()[0]
                sent_words[word if not COORD_MOVE.match(word) else "<move>"] += 1
                t = re.match(r"^time (-?\d+)", text)
                if t:
                    last_clock = int(t.group(1))
                continue
            line = text.rstrip()
            t = THINKING.match(line)
            if t:
                last_depth = int(t.group(1))
                continue
            mv = ENGINE_MOVE.match(line)
            if mv or line == "resign":
                taken = ms - last_sent_ms if last_sent_ms is not None else None
                if fixed_ms is not None:
                    budget = fixed_ms
                else:
                    budget = budget_ms(last_clock, uci_increment) if last_clock is not None else None
                current.moves.append((taken, mv.group(1) if mv else "resign", budget, last_clock, last_depth))
                last_depth = None
                continue
            refused = REFUSAL.match(line)
            if refused:
                what = refused.group(1)
                first = what.split()[0] if what.split() else ""
                if COORD_MOVE.match(first) or first in ("setboard", "usermove", "fen") or \
                        line.startswith("Illegal move"):
                    current.faults.append(f"engine refused the GUI's {what!r}: {line!r}")
                else:
                    current.warnings.append(f"engine does not know {first!r}: {line!r}")
                continue
            if line.startswith("Illegal move") or line == "fen error" or line.startswith("error"):
                current.faults.append(f"engine answered {line!r}")
                continue
            if line == "unknown variant":
                current.faults.append("engine refused the GUI's variant: 'unknown variant'")
                continue
            if not any(p.match(line) for p in KNOWN_LINES):
                current.warnings.append(f"unexpected engine line {line!r}")
    return games, sent_words


def read_exits(path):
    """(pid, exit status) of every engine process, as engine_wrapper.py records them."""
    if not path.exists():
        return []
    return [tuple(int(x) for x in line.split()) for line in path.read_text().splitlines() if line.strip()]


def count_engine_starts(path):
    """How many processes of the first engine xboard started."""
    if not path.exists():
        return 0
    # The match tool wraps the second engine as well, with its own log (engine-exits-second).
    return sum(1 for line in path.read_text(errors="replace").splitlines()
               if line.startswith("StartChildProcess") and re.search(r"engine_wrapper\.py \S*/engine-exits ", line))


def engine_outcome(game):
    """'W', 'D', 'L' or None (unfinished) for the engine, and its colour in the PGN."""
    tags = game["tags"]
    if PGN_NAME is not None:
        colour = "w" if tags.get("White") == PGN_NAME else "b" if tags.get("Black") == PGN_NAME else "?"
    else:
        colour = "w" if ENGINE_NAME in tags.get("White", "") else "b" if ENGINE_NAME in tags.get("Black", "") else "?"
    result = game["result"]
    if result == "1/2-1/2":
        return "D", colour
    if result in ("1-0", "0-1"):
        won = (result == "1-0") == (colour == "w")
        return ("W" if won else "L"), colour
    return None, colour


def fmt_ms(ms):
    return "-" if ms is None else f"{ms / 1000:.2f} s"


def fmt_clock(centiseconds):
    return "-" if centiseconds is None else f"{centiseconds / 100:.2f} s"


def check_analysis(directory, conf):
    """An analysis session's faults and a summary: every analysed position got thinking lines,
    every '.' a status line, and after exit the engine thought no more."""
    label = f"analysis {conf.get('variant', '?')} [{directory.name}]"
    faults, notes = [], []
    path = directory / "xboard.debug"
    if not path.exists():
        return [f"{label}: no debug log"], notes, label
    analysing = False
    segments = []  # thinking lines and deepest depth per analysed position
    dots = statuses = exits = 0
    exit_ms = None
    for raw in path.read_text(errors="replace").splitlines():
        for ms, direction, who, text in split_entries(raw) or []:
            if who != "first":
                continue
            line = text.strip()
            if direction == ">":
                word = line.split()[0] if line else ""
                if word == "analyze" or (analysing and (COORD_MOVE.match(word) or word in ("undo", "new", "setboard"))):
                    analysing = True
                    segments.append([0, 0])
                elif word == "exit":
                    analysing = False
                    exits += 1
                    exit_ms = ms
                elif word == "." and analysing:
                    dots += 1
                continue
            # A line on its way when exit was sent may be read a little later.
            late = not analysing and (exit_ms is None or ms - exit_ms > 500)
            t = THINKING.match(line)
            if t:
                if late:
                    faults.append(f"{label}: thinking line outside analysis: {line!r}")
                elif segments:
                    segments[-1][0] += 1
                    segments[-1][1] = max(segments[-1][1], int(t.group(1)))
                continue
            if STATUS.match(line):
                statuses += 1
                if late:
                    faults.append(f"{label}: status line outside analysis: {line!r}")
                continue
            if REFUSAL.match(line) or line.startswith("error") or line == "fen error":
                faults.append(f"{label}: engine answered {line!r}")
            elif not any(p.match(line) for p in KNOWN_LINES):
                notes.append(f"unexpected engine line {line!r}")
    if not segments:
        faults.append(f"{label}: xboard never sent analyze")
    for i, (count, _) in enumerate(segments, start=1):
        if count == 0:
            faults.append(f"{label}: no thinking line for analysed position {i}")
    if statuses != dots:
        faults.append(f"{label}: {dots} status requests ('.') answered by {statuses} status lines")
    if exits == 0:
        faults.append(f"{label}: xboard never left analysis (no exit)")
    for pid, status in read_exits(directory / "engine-exits"):
        if status not in (0, 128 + 15):
            faults.append(f"{label}: the engine process (pid {pid}) ended with status {status}")
    summary = (f"{label}: {len(segments)} positions analysed, "
               f"{sum(c for c, _ in segments)} thinking lines (deepest per position: "
               f"{', '.join(str(d) for _, d in segments)}), {statuses} status lines for {dots} '.', "
               f"exit sent {exits}x")
    return faults, notes, summary


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("dirs", nargs="+", type=Path, help="match directories")
    parser.add_argument("--timed-out", action="append", default=[], type=Path,
                        help="a match directory whose xboard had to be killed (stall)")
    parser.add_argument("--name", help="the first engine's exact name in the PGN tags (default: any name "
                                       "containing Tarvok)")
    args = parser.parse_args()
    global PGN_NAME
    PGN_NAME = args.name

    groups = collections.OrderedDict()  # (variant, control) -> stats
    failures = []
    warnings = collections.Counter()
    sent_all = collections.Counter()
    uci_sent = collections.Counter()
    passed = failed = 0
    per_game = []  # move times of each game under a fixed time per move

    for d in args.dirs:
        conf = read_conf(d)
        if conf.get("mode") == "analysis":
            faults, notes, summary = check_analysis(d, conf)
            print(summary)
            failures.extend(faults)
            for n in notes:
                warnings[n] += 1
            if faults:
                failed += 1
            else:
                passed += 1
            continue
        key = (conf.get("variant", "?"), conf.get("control", "?"))
        g = groups.setdefault(key, {"W": 0, "D": 0, "L": 0, "white": 0, "black": 0, "games": 0,
                                    "moves": 0, "total_ms": 0, "longest": None, "over": 0,
                                    "overrun": None, "min_clock": None, "share": None, "big": 0, "reasons": collections.Counter()})
        pgn = read_pgn(d / "games.pgn")
        uci = conf.get("protocol") == "uci"
        fixed_ms = fixed_time_ms(key[1])
        logs, sent = read_debug(d / "xboard.debug", uci_increment_ms(conf), fixed_ms)
        sent_all.update(sent)
        if uci:
            if not (d / "polyglot.log").exists():
                failures.append(f"{label}: no polyglot.log of the UCI match")
            uci_faults, uci_words = read_polyglot(d / "polyglot.log")
            uci_sent.update(uci_words)
            failures.extend(f"{label}: {f}" for f in uci_faults)
        expected = int(conf.get("games", len(pgn)))
        label = f"{key[0]} {key[1]} [{d.name}]"
        if d in args.timed_out:
            failures.append(f"{label}: xboard did not finish in time and was killed (stall)")
            failed += 1
        if len(pgn) < expected:
            failures.append(f"{label}: only {len(pgn)} of {expected} games were saved")
            failed += expected - len(pgn)
        exits = read_exits(d / "engine-exits")
        started = count_engine_starts(d / "xboard.debug")
        for pid, status in exits:
            # xboard follows its quit with a SIGTERM, which may come first: that is no crash.
            if status not in (0, 128 + 15):
                what = f"signal {status - 128}" if status > 128 else f"status {status}"
                failures.append(f"{label}: an engine process (pid {pid}) ended with {what} (crash)")
        if len(exits) < started:
            failures.append(f"{label}: {started} engine processes started, {len(exits)} ended (killed?)")
        for w in logs[0].warnings:
            warnings[w] += 1
        for f in logs[0].faults:
            failures.append(f"{label} set-up: {f}")
        for index, game in enumerate(pgn, start=1):
            outcome, colour = engine_outcome(game)
            reason = game["reason"] or "(no comment)"
            log = logs.get(int(game["tags"].get("Round", index)) if game["tags"].get("Round", "").isdigit() else index)
            name = f"{label} game {index} (engine {'white' if colour == 'w' else 'black'})"
            bad = []
            if outcome is None:
                bad.append(f"unfinished: {game['result']} {{{reason}}}")
            elif outcome == "L" and FORFEIT.search(reason):
                bad.append(f"engine lost by forfeit: {{{reason}}}")
            elif outcome != "L" and FORFEIT.search(reason):
                warnings[f"opponent forfeit: {{{reason}}}"] += 1
            if log is None:
                bad.append("no record of the game in the debug log")
            else:
                bad.extend(log.faults)
                for w in log.warnings:
                    warnings[w] += 1
                times = [t for t, *_ in log.moves if t is not None]
                if fixed_ms is not None and times:
                    # A fixed time per move is a hard limit: the GUI flags the engine past it.
                    half = sum(1 for t in times if t > fixed_ms / 2)
                    per_game.append(f"  {name}: {len(times)} moves, mean {fmt_ms(sum(times) / len(times))}, "
                                    f"longest {fmt_ms(max(times))} of {fmt_ms(fixed_ms)}; "
                                    f"{half} ({half / len(times):.0%}) over half of it")
                    # The time is there to be used: most moves should take well over half of it.
                    if len(times) >= 10 and half * 2 < len(times):
                        bad.append(f"only {half} of {len(times)} moves used more than half of the "
                                   f"{fmt_ms(fixed_ms)} per move")
                    for taken, move, *_ in log.moves:
                        if taken is not None and taken > fixed_ms:
                            bad.append(f"move {move} took {fmt_ms(taken)}, more than the {fmt_ms(fixed_ms)} per move")
                for taken, move, budget, clock, depth in log.moves:
                    if taken is None:
                        continue
                    g["moves"] += 1
                    g["total_ms"] += taken
                    if g["longest"] is None or taken > g["longest"][0]:
                        g["longest"] = (taken, f"game {index} {move}", budget, clock, depth, d.name)
                    if budget is not None and taken > budget:
                        g["over"] += 1
                        if g["overrun"] is None or taken - budget > g["overrun"][0]:
                            g["overrun"] = (taken - budget, taken, budget)
                    if clock is not None and (g["min_clock"] is None or clock < g["min_clock"]):
                        g["min_clock"] = clock
                    if clock:
                        share = taken / (clock * 10)
                        if share >= 0.1:
                            g["big"] += 1
                        if g["share"] is None or share > g["share"][0]:
                            g["share"] = (share, taken, clock)
            g["games"] += 1
            if outcome:
                g[outcome] += 1
            g["white" if colour == "w" else "black"] += 1
            g["reasons"][reason] += 1
            if bad:
                failed += 1
                failures.extend(f"{name}: {b}" for b in bad)
            else:
                passed += 1

    if groups:
        print("variant     control            games  W  D  L  (as white/black)  moves  mean      longest   over budget")
    for (variant, control), g in groups.items():
        mean = g["total_ms"] / g["moves"] if g["moves"] else None
        longest = g["longest"][0] if g["longest"] else None
        print(f"{variant:<11} {control:<18} {g['games']:>5} {g['W']:>2} {g['D']:>2} {g['L']:>2}"
              f"  ({g['white']}/{g['black']}){'':<11} {g['moves']:>5}  {fmt_ms(mean):<9} {fmt_ms(longest):<9} {g['over']}")
    for (variant, control), g in groups.items():
        if g["longest"]:
            taken, where, budget, clock, depth, dname = g["longest"]
            print(f"  {variant} {control}: longest move {fmt_ms(taken)} ({where} in {dname}; budget "
                  f"{fmt_ms(budget)}, clock {fmt_clock(clock)}, "
                  f"last depth shown {depth if depth is not None else '-'})")
        if g["overrun"]:
            over, taken, budget = g["overrun"]
            print(f"  {variant} {control}: largest overrun of the budget {fmt_ms(over)} ({fmt_ms(taken)} against "
                  f"{fmt_ms(budget)}); lowest clock before a move "
                  f"{fmt_clock(g['min_clock'])}")
        if g["share"]:
            share, taken, clock = g["share"]
            print(f"  {variant} {control}: largest share of the clock for one move {share:.1%} ({fmt_ms(taken)} "
                  f"of {fmt_clock(clock)}); {g['big']} moves took a tenth of the clock or more")
        for reason, count in g["reasons"].most_common():
            print(f"  {variant} {control}: {count} x {{{reason}}}")
    for line in per_game:
        print(line)
    if sent_all:
        print("commands sent to the engine: " + ", ".join(f"{w} {n}" for w, n in sorted(sent_all.items())))
    if uci_sent:
        print("UCI commands PolyGlot sent to the engine: " +
              ", ".join(f"{w} {n}" for w, n in sorted(uci_sent.items())))
    for w, n in warnings.most_common():
        print(f"note ({n}x): {w}")
    for f in failures:
        print(f"FAIL: {f}")
    if passed + failed == 0:
        # A run that produced nothing to check proves nothing: a missing game file or an xboard
        # that never started must not pass.
        print("FAIL: no game or analysis session was found to check")
    print(f"gui-games: {passed} passed, {failed} failed")
    return 1 if failures or failed or passed + failed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
