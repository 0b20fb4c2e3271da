#!/usr/bin/env python3
# Tarvok: plays a match between two engines through xboard under Xvfb, from an openings file,
# each position twice with colours reversed, games in parallel, and prints W-D-L, Elo with its
# error bar and an SPRT verdict.
"""Play a match between two engines with xboard as the referee.

ENGINE1 and ENGINE2 are commands, each with its own arguments ("build/release/tarvok
Search=modern", fairymax, "gnuchess --xboard"). A command starting with "uci:" is a UCI engine run
through PolyGlot (xboard's -fUCI; normal chess only). Every position of the openings file is
played twice, the engines swapping colours; each pair of games is one xboard run with its own X
server, HOME and directory (pair-NNNN under the output directory), and -j of them run at once.

Results are from ENGINE1's side. At the end: W-D-L, score, the Elo difference with its 95% error
bar, the SPRT log-likelihood ratio with its bounds and verdict, and the faults of each engine
(losses on time, illegal moves, crashes, stalls) read from xboard's PGN and debug files. Exit
status 0, or 1 when any game shows a fault, 2 on a usage error. --report DIR... sums up the pair
directories of earlier runs instead of playing.
"""

import argparse
import concurrent.futures
import math
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
sys.path.insert(0, str(HERE))
import check_gui_games as gui  # noqa: E402  (beside this file)

TIME_LOSS = re.compile(r"on time|flag fell|out of time", re.IGNORECASE)
ILLEGAL = re.compile(r"illegal|false .*claim", re.IGNORECASE)
CRASH = re.compile(r"exited unexpectedly|crash|terminated|disconnect", re.IGNORECASE)


# ---- arithmetic -------------------------------------------------------------------------------

def elo_of(score):
    """The logistic Elo difference of an expected score strictly between 0 and 1."""
    return -400.0 * math.log10(1.0 / score - 1.0)


def score_of(elo):
    return 1.0 / (1.0 + 10.0 ** (-elo / 400.0))


def score_interval(w, d, l):
    """(score, low, high): the mean score per game of W-D-L (n > 0) and its 95% interval, from the
    normal approximation."""
    n = w + d + l
    s = (w + 0.5 * d) / n
    var = (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * s ** 2) / n
    se = math.sqrt(var / n)
    return s, s - 1.959964 * se, s + 1.959964 * se


def elo_interval(w, d, l):
    """(elo, error): the Elo difference of W-D-L and half the width of its 95% interval, from the
    normal approximation of the mean score per game. None where a bound is infinite (no losses,
    no wins, or no games)."""
    if w + d + l == 0:
        return None, None
    s, lo, hi = score_interval(w, d, l)
    elo = elo_of(s) + 0.0 if 0 < s < 1 else None  # + 0.0: no "-0.0"
    if lo <= 0 or hi >= 1 or elo is None:
        return elo, None
    return elo, (elo_of(hi) - elo_of(lo)) / 2


def elo_bounds(w, d, l):
    """The 95% interval of the Elo difference as (low, high), None where it is unbounded."""
    if w + d + l == 0:
        return None, None
    _, lo, hi = score_interval(w, d, l)
    return (elo_of(lo) if 0 < lo < 1 else None), (elo_of(hi) if 0 < hi < 1 else None)


def sprt_llr(w, d, l, elo0, elo1):
    """Log-likelihood ratio of H1 (elo1) against H0 (elo0) for trinomial W-D-L, by the normal
    approximation of the score (the generalised SPRT). 0 until both a win and a loss, or a draw
    and a decisive game, give a variance."""
    n = w + d + l
    if n == 0:
        return 0.0
    s = (w + 0.5 * d) / n
    var = (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * s ** 2) / n
    if var <= 0:
        return 0.0
    s0, s1 = score_of(elo0), score_of(elo1)
    return n * (s1 - s0) * (2 * s - s0 - s1) / (2 * var)


def sprt_bounds(alpha, beta):
    return math.log(beta / (1 - alpha)), math.log((1 - beta) / alpha)


def sprt_verdict(llr, alpha, beta):
    lower, upper = sprt_bounds(alpha, beta)
    return "H1 accepted" if llr >= upper else "H0 accepted" if llr <= lower else "continue"


class ArithmeticTest(unittest.TestCase):
    """Known W-D-L rows; the Elo figures agree with the usual tables (75% is +190.8)."""

    def test_elo_and_error(self):
        rows = [
            # w, d, l, elo, error (None: unbounded)
            (50, 0, 50, 0.0, 69.0),
            (30, 40, 30, 0.0, 53.2),
            (60, 20, 20, 147.2, 66.0),
            (75, 0, 25, 190.8, 81.2),
            (120, 200, 80, 34.9, 24.1),
            (7, 20, 13, -52.5, 77.5),
            (0, 10, 0, 0.0, 0.0),
            (10, 0, 0, None, None),
        ]
        self.assertEqual(elo_bounds(10, 0, 0), (None, None))
        low, high = elo_bounds(36, 4, 0)
        self.assertAlmostEqual(low, 388.6, delta=0.1)
        self.assertAlmostEqual(high, 981.0, delta=0.1)
        for w, d, l, elo, err in rows:
            with self.subTest(wdl=(w, d, l)):
                got_elo, got_err = elo_interval(w, d, l)
                if elo is None:
                    self.assertIsNone(got_elo)
                else:
                    self.assertAlmostEqual(got_elo, elo, delta=0.1)
                if err is None:
                    self.assertIsNone(got_err)
                else:
                    self.assertAlmostEqual(got_err, err, delta=0.1)

    def test_sprt(self):
        lower, upper = sprt_bounds(0.05, 0.05)
        self.assertAlmostEqual(lower, -2.944, places=3)
        self.assertAlmostEqual(upper, 2.944, places=3)
        rows = [
            # w, d, l, llr, verdict for [0, 5]
            (100, 100, 100, -0.05, "continue"),
            (160, 200, 140, 0.39, "continue"),
            (1000, 1000, 900, 1.74, "continue"),
            (1200, 1000, 900, 5.98, "H1 accepted"),
            (900, 1000, 1000, -2.66, "continue"),
            (900, 1000, 1100, -4.82, "H0 accepted"),
            (0, 0, 0, 0.0, "continue"),
            (0, 5, 0, 0.0, "continue"),
        ]
        for w, d, l, llr, verdict in rows:
            with self.subTest(wdl=(w, d, l)):
                got = sprt_llr(w, d, l, 0, 5)
                self.assertAlmostEqual(got, llr, delta=0.01)
                self.assertEqual(sprt_verdict(got, 0.05, 0.05), verdict)


    def test_controls(self):
        rows = [
            ("10+0.1", ["-tc", "0:10", "-inc", "0.1"], "0:10+0.1"),
            ("0:15+0", ["-tc", "0:15", "-inc", "0"], "0:15+0"),
            ("40/1:00", ["-tc", "1:00", "-mps", "40"], "40/1:00"),
            ("1:00+0.6", ["-tc", "1:00", "-inc", "0.6"], "1:00+0.6"),
            ("2:30", ["-tc", "2:30", "-mps", "40"], "40/2:30"),
            ("st=5", ["-st", "0:05"], "st 0:05"),  # xboard reads -st as minutes unless MIN:SEC
        ]
        for text, xboard, label in rows:
            with self.subTest(control=text):
                self.assertEqual(parse_control(text)[:2], (xboard, label))
        for text in ("40/1:00+1", "fast", "st=0.5"):
            with self.subTest(control=text):
                self.assertRaises(ValueError, parse_control, text)


# ---- clocks and engines -----------------------------------------------------------------------

def parse_control(text):
    """xboard arguments, a label and a stall limit in seconds for one game, from "10+0.1",
    "0:15+0", "40/1:00", "1:00+0.6", "1:00" (40 moves, as xboard) or "st=5" (seconds a move)."""
    def seconds(t):
        m, _, s = t.rpartition(":")
        return float(m or 0) * 60 + float(s)

    m = re.fullmatch(r"st=?(\d+(?:\.\d+)?)", text)
    if m:
        st = float(m.group(1))
        if st != int(st):
            raise ValueError("st takes whole seconds")
        return ["-st", f"{int(st) // 60}:{int(st) % 60:02d}"], f"st {int(st) // 60}:{int(st) % 60:02d}", 600 * st + 120
    m = re.fullmatch(r"(?:(\d+)/)?([\d:.]+)(?:\+(\d+(?:\.\d+)?))?", text)
    if not m:
        raise ValueError(f"unknown time control {text!r} (10+0.1, 0:15+0, 40/1:00, 1:00+0.6, st=5)")
    mps, base, inc = m.group(1), seconds(m.group(2)), m.group(3)
    tc = f"{int(base // 60)}:{base % 60:02g}"
    if inc is not None:
        if mps:
            raise ValueError("a control has moves per session or an increment, not both")
        return ["-tc", tc, "-inc", inc], f"{tc}+{inc}", 2 * (base + 300 * float(inc)) + 120
    mps = int(mps or 40)
    return ["-tc", tc, "-mps", str(mps)], f"{mps}/{tc}", 2 * base * (300 // mps + 1) + 120


class Engine:
    def __init__(self, text, options, name):
        self.uci = text.startswith("uci:")
        words = shlex.split(text[4:] if self.uci else text)
        if not words:
            raise ValueError("empty engine command")
        program = words[0]
        if "/" in program:
            if not os.access(program, os.X_OK):
                raise ValueError(f"no engine binary at {program}")
            program = str(Path(program).resolve())
        elif shutil.which(program) is None:
            raise ValueError(f"engine {program!r} not found (apt-get install it?)")
        self.command = [program] + words[1:]
        self.options = options
        self.name = name or " ".join([Path(program).name] + words[1:])

    def xboard_args(self, prefix, directory, exits):
        """xboard's arguments for this engine as its first or second one; the engine runs under
        engine_wrapper.py, which records its exit status (xboard shows a dead engine only as a
        loss on time)."""
        wrapper = [str(HERE / "engine_wrapper.py"), str(exits)] + self.command
        args = [f"-{prefix}cp", " ".join(shlex.quote(w) for w in wrapper), f"-{prefix}d", str(directory),
                f"-{prefix}n", self.name]
        long = "first" if prefix == "f" else "second"
        args += [f"-{long}ProtocolVersion", "2"]
        options = self.options
        if self.uci:
            args.append(f"-{prefix}UCI")
            if prefix == "f":  # PolyGlot's log shows the checker the UCI side of the talk
                options = ",".join(filter(None, ["Polyglot Log=1", options]))
        if options:
            args += [f"-{long}Options", options]
        return args


# ---- one pair of games -----------------------------------------------------------------------

def run_pair(directory, fen, index, engines, args, clock, display):
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "home").mkdir(exist_ok=True)
    (directory / "positions.fen").write_text(fen + "\n")
    xb_args, label, game_limit = clock
    protocol = "uci" if engines[0].uci else ""
    (directory / "match.conf").write_text(
        f"variant={args.variant}\ncontrol={label}\ngames=2\nprotocol={protocol}\nposition={index}\n")
    command = ["xvfb-run", "-a", "-n", str(display), "-s", "-screen 0 1024x768x24", "xboard"]
    command += engines[0].xboard_args("f", directory, directory / "engine-exits")
    command += engines[1].xboard_args("s", directory, directory / "engine-exits-second")
    command += ["-variant", args.variant, "-matchGames", "2", *xb_args,
                "-loadPositionFile", str(directory / "positions.fen"), "-loadPositionIndex", "1",
                "-saveGameFile", str(directory / "games.pgn"), "-debugMode", "true",
                "-nameOfDebugFile", str(directory / "xboard.debug"),
                "-popupExitMessage", "false", "-popupMoveErrors", "false", "-saveSettingsOnExit", "false",
                "-autoCallFlag", "true", "-testClaims", "true", "-testLegality", "true",
                "-ponderNextMove", "false", "-usePolyglotBook", "false", "-reuseFirst", "false",
                "-reuseSecond", "false", "-soundProgram", "true", "-firstComputerString", "",
                "-secondComputerString", "", "-noGUI"]
    if args.adjudicate:
        command += ["-adjudicateDrawMoves", "200"]
    limit = args.timeout or int(2 * game_limit)
    env = dict(os.environ, HOME=str(directory / "home"))
    with open(directory / "xboard.out", "w") as out:
        # Its own session, so that the whole group (Xvfb, xboard, engines) can be ended at once.
        proc = subprocess.Popen(command, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        with RUNNING_LOCK:
            RUNNING.add(proc.pid)
        try:
            proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            (directory / "timed-out").touch()
            kill_group(proc.pid)
            proc.wait()
        finally:
            with RUNNING_LOCK:
                RUNNING.discard(proc.pid)
    return read_pair(directory)


RUNNING = set()  # process groups of the xboard runs under way
RUNNING_LOCK = threading.Lock()


def kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except OSError:
        pass


def end_all(signum, _frame):
    with RUNNING_LOCK:
        for pgid in list(RUNNING):
            kill_group(pgid)
    os._exit(128 + signum)


def read_pair(directory):
    """Per pair: results from ENGINE1's side and the faults of each engine."""
    conf = gui.read_conf(directory)
    names = conf_names(directory)
    result = {"W": 0, "D": 0, "L": 0, "games": 0, "faults": [], "count": {}}
    count = {side: {"time": 0, "illegal": 0, "crash": 0, "stall": 0} for side in (1, 2)}
    games = gui.read_pgn(directory / "games.pgn")
    for number, game in enumerate(games, start=1):
        white = game["tags"].get("White", "")
        side1_white = white == names[0] if names[0] != names[1] else number == 1
        res = game["result"]
        reason = game["reason"]
        if res not in ("1-0", "0-1", "1/2-1/2"):
            count[1]["stall"] += 1
            count[2]["stall"] += 1
            result["faults"].append(f"game {number} unfinished: {res} {{{reason}}}")
            continue
        result["games"] += 1
        if res == "1/2-1/2":
            result["D"] += 1
            continue
        won1 = (res == "1-0") == side1_white
        result["W" if won1 else "L"] += 1
        loser = 2 if won1 else 1
        for what, pattern in (("time", TIME_LOSS), ("illegal", ILLEGAL), ("crash", CRASH)):
            if pattern.search(reason):
                count[loser][what] += 1
                result["faults"].append(f"game {number}: engine {loser} lost by {what}: {{{reason}}}")
                break
    missing = 2 - len(games)
    if (directory / "timed-out").exists() or missing > 0:
        for side in (1, 2):
            count[side]["stall"] += max(missing, 1 if (directory / "timed-out").exists() else 0)
        result["faults"].append(f"{'killed after the time limit' if (directory / 'timed-out').exists() else ''}"
                                f" {missing} of 2 games missing".strip())
    for side, name in ((1, "engine-exits"), (2, "engine-exits-second")):
        for pid, status in gui.read_exits(directory / name):
            if status not in (0, 128 + 15):
                count[side]["crash"] += 1
                result["faults"].append(f"engine {side} (pid {pid}) ended with status {status}")
    result["count"] = count
    result["position"] = conf.get("position", "?")
    return result


def conf_names(directory):
    path = directory / "names"
    lines = path.read_text().splitlines() if path.exists() else []
    return (lines + ["", ""])[:2]


# ---- the report -------------------------------------------------------------------------------

def summarise(results, args, out=sys.stdout):
    w = sum(r["W"] for r in results)
    d = sum(r["D"] for r in results)
    l = sum(r["L"] for r in results)
    n = w + d + l
    faults = {side: {k: sum(r["count"][side][k] for r in results) for k in ("time", "illegal", "crash", "stall")}
              for side in (1, 2)}
    elo, err = elo_interval(w, d, l)
    llr = sprt_llr(w, d, l, args.elo0, args.elo1)
    lower, upper = sprt_bounds(args.alpha, args.beta)
    score = (w + 0.5 * d) / n if n else 0.0
    elo_text = "-" if elo is None else f"{elo:+.1f}"
    err_text = "inf" if err is None else f"{err:.1f}"
    low, high = elo_bounds(w, d, l)
    # Far from 50% the interval is lopsided: its ends say more than the half width.
    ends = f"{'-inf' if low is None else f'{low:+.1f}'} to {'+inf' if high is None else f'{high:+.1f}'}"
    if n and (w == n or l == n):
        ends = "none: every game " + ("won" if w == n else "lost")
    print(f"games {n}  W-D-L {w}-{d}-{l}  score {w + 0.5 * d:g}/{n} ({100 * score:.1f}%)  "
          f"Elo {elo_text} +- {err_text} (95%: {ends})", file=out)
    print(f"SPRT [{args.elo0:g}, {args.elo1:g}] alpha {args.alpha:g} beta {args.beta:g}: LLR {llr:.2f} "
          f"({lower:.2f}, {upper:.2f}) {sprt_verdict(llr, args.alpha, args.beta)}", file=out)
    for side in (1, 2):
        f = faults[side]
        print(f"engine {side} faults: {f['time']} time losses, {f['illegal']} illegal moves, "
              f"{f['crash']} crashes, {f['stall']} stalls", file=out)
    return sum(sum(f.values()) for f in faults.values())


def run(args):
    os.environ["PATH"] += os.pathsep + "/usr/games"  # where Debian puts the engines and xboard
    for tool in ("xboard", "xvfb-run", "xauth") + (("polyglot",) if args.engine1.startswith("uci:") or
                                                     args.engine2.startswith("uci:") else ()):
        if shutil.which(tool) is None:
            raise ValueError(f"missing {tool} (apt-get install xboard xvfb xauth polyglot)")
    name1, name2 = args.name1, args.name2
    engines = [Engine(args.engine1, args.options1, name1), Engine(args.engine2, args.options2, name2)]
    if engines[0].name == engines[1].name:
        engines[0].name += " (1)"
        engines[1].name += " (2)"
    if args.variant != "normal" and any(e.uci for e in engines):
        raise ValueError("PolyGlot plays normal chess only; use the engine's xboard mode")
    clock = parse_control(args.tc)
    openings = Path(args.openings or REPO / f"tests/gui/openings-{args.variant}.fen")
    positions = [line.strip() for line in openings.read_text().splitlines()
                 if line.strip() and not line.lstrip().startswith("#")]
    if not positions:
        raise ValueError(f"no position in {openings}")
    pairs = (args.games + 1) // 2
    chosen = [(i % len(positions), positions[i % len(positions)]) for i in range(args.skip, args.skip + pairs)]
    out = Path(args.out or f"/tmp/tarvok-match.{os.getpid()}").resolve()
    out.mkdir(parents=True, exist_ok=True)
    print(f"match: {engines[0].name} vs {engines[1].name}, {args.variant}, {clock[1]}, {2 * pairs} games "
          f"from {openings.name} (positions {args.skip + 1}-{args.skip + pairs}), -j {args.jobs}; logs in {out}",
          flush=True)

    results = []
    lock = threading.Lock()
    stop = threading.Event()
    free = list(range(args.jobs))  # worker slots, each with its own first display number
    base = 1000 + (os.getpid() % 400) * 20

    def one(k, index, fen):
        if stop.is_set():
            return None
        with lock:
            slot = free.pop()
        try:
            directory = out / f"pair-{args.skip + k + 1:04d}"
            if directory.exists():
                shutil.rmtree(directory)
            directory.mkdir(parents=True)
            (directory / "names").write_text(f"{engines[0].name}\n{engines[1].name}\n")
            r = run_pair(directory, fen, index + 1, engines, args, clock, base + slot)
        finally:
            with lock:
                free.append(slot)
        with lock:
            results.append(r)
            w = sum(x["W"] for x in results)
            d = sum(x["D"] for x in results)
            l = sum(x["L"] for x in results)
            llr = sprt_llr(w, d, l, args.elo0, args.elo1)
            print(f"  pair {len(results)}/{pairs} (position {index + 1}): {r['W']}-{r['D']}-{r['L']}; "
                  f"total {w}-{d}-{l}, LLR {llr:.2f}" + "".join(f"; {f}" for f in r["faults"]), flush=True)
            if args.sprt_stop and sprt_verdict(llr, args.alpha, args.beta) != "continue":
                stop.set()
        return r

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = []
        for k, (index, fen) in enumerate(chosen):
            futures.append(pool.submit(one, k, index, fen))
            time.sleep(0.2)  # xvfb-run -a picks free displays; staggered starts keep them apart
        for f in futures:
            f.result()
    return report([out], args)


def report(dirs, args):
    results = []
    for d in dirs:
        for pair in sorted(Path(d).glob("pair-*")):
            if (pair / "match.conf").exists():
                results.append(read_pair(pair))
    if not results:
        print("match: no games found", file=sys.stderr)
        return 1
    faults = summarise(results, args)
    pairs = [p for d in dirs for p in sorted(Path(d).glob("pair-*"))]
    if args.check:
        # The GUI checker reads the first engine's side of every game (protocol faults, times).
        timed = [a for p in pairs if (p / "timed-out").exists() for a in ("--timed-out", str(p))]
        name = conf_names(pairs[0])[0] if pairs else ""
        done = subprocess.run([sys.executable, str(HERE / "check_gui_games.py"), *timed,
                               *(["--name", name] if name else []), *map(str, pairs)],
                              capture_output=True, text=True)
        log = Path(dirs[0]) / "check.txt"
        log.write_text(done.stdout + done.stderr)
        fails = [line for line in done.stdout.splitlines() if line.startswith("FAIL")]
        last = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else "(no output)"
        print(f"checker (engine 1): {last}; {len(fails)} FAIL lines, in {log}")
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="example: tests/gui/match.py -v knightmate -n 200 -j 8 --tc 10+0.1 "
                                            "'build/release/tarvok Search=modern' build/release/tarvok")
    parser.add_argument("engine1", nargs="?")
    parser.add_argument("engine2", nargs="?")
    parser.add_argument("-v", "--variant", default="normal", choices=("normal", "knightmate"))
    parser.add_argument("-n", "--games", type=int, default=100, help="games, two per position (default 100)")
    parser.add_argument("--skip", type=int, default=0, help="positions of the file to skip (to extend a run)")
    parser.add_argument("--openings", help="FEN file (default tests/gui/openings-VARIANT.fen)")
    parser.add_argument("--tc", default="10+0.1", help="10+0.1, 0:15+0, 40/1:00, 1:00+0.6, st=5 (default 10+0.1)")
    parser.add_argument("-j", "--jobs", type=int, default=2, help="pairs of games at once (default 2)")
    parser.add_argument("-o", "--out", help="output directory (default a new one in /tmp)")
    parser.add_argument("--options1", help="xboard -firstOptions, e.g. 'UCI_LimitStrength=1,UCI_Elo=2200' "
                        "(xboard sends only the options an engine announces; Tarvok announces none and "
                        "takes its settings as program arguments)")
    parser.add_argument("--options2", help="xboard -secondOptions")
    parser.add_argument("--name1", help="the first engine's name in the PGN (default from its command)")
    parser.add_argument("--name2")
    parser.add_argument("--timeout", type=int, help="seconds for one pair before it counts as stalled")
    parser.add_argument("--adjudicate", action="store_true", help="xboard draws a game after 200 moves")
    parser.add_argument("--elo0", type=float, default=0.0)
    parser.add_argument("--elo1", type=float, default=5.0)
    parser.add_argument("--alpha", type=float, default=0.05)
    parser.add_argument("--beta", type=float, default=0.05)
    parser.add_argument("--sprt-stop", action="store_true", help="stop starting games once the SPRT decides")
    parser.add_argument("--no-check", dest="check", action="store_false",
                        help="skip check_gui_games.py on the first engine's games")
    parser.add_argument("--report", nargs="+", metavar="DIR", help="sum up earlier runs' directories")
    parser.add_argument("--self-test", action="store_true", help="test the Elo and SPRT arithmetic")
    args = parser.parse_args()
    if args.self_test:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(ArithmeticTest)
        return 0 if unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful() else 1
    if args.report:
        return report(args.report, args)
    if not args.engine1 or not args.engine2:
        parser.print_usage(sys.stderr)
        print("match: two engine commands are needed", file=sys.stderr)
        return 2
    if args.games < 1 or args.jobs < 1:
        print("match: --games and --jobs need positive numbers", file=sys.stderr)
        return 2
    signal.signal(signal.SIGINT, end_all)
    signal.signal(signal.SIGTERM, end_all)
    try:
        return run(args)
    except (ValueError, OSError) as e:
        print(f"match: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
