#!/usr/bin/env python3
"""Training data for the evaluation net: self-play games of the modern search at a fixed node
count, each kept position packed as a 32-byte record (doc/nnue-data.md has the layout).

    tools/datagen.py -v normal -o data/normal -j 8 --games 20000 --nodes 5000 --seed 1
    tools/datagen.py --check data/normal     # record counts, and whether each is a legal position
    tools/datagen.py ... --setting Eval=net --setting EvalFile=build/nnue/normal.nnue  # a net's data

A run is a folder. Game i is played by stream i % J and written to OUT/sJ-W.bin, so the same
seed, stream count and game count give the same files byte for byte. OUT/run.json holds the
settings and each stream's games and bytes done: running the command again resumes where each
stream stopped (a stream's file is cut back to its last whole game), and a larger --games appends.

Each stream is one engine process spoken to over UCI: `go perft 1` referees (status, legal moves,
the FEN with its counters) and `go nodes N` plays and scores. A game opens with a few random legal
plies, from the start or from a position of the openings file; a start the search scores beyond
--balance is thrown out. Left out of the data: positions in check, positions whose best move
captures or promotes, and mate scores. A game ends by the rules (mate, stalemate, threefold
repetition, the fifty-move rule, bare kings or a lone minor piece in normal chess, the ply
limit) or by adjudication: a win after --win-plies plies in a row beyond --win-score for the same
side, a draw after --draw-plies plies in a row within --draw-score once --draw-after plies are
played.
"""

import argparse
import json
import os
import random
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Nibble codes: colour * 8 + type, type 0 pawn 1 knight 2 bishop 3 rook 4 queen 5 king. In
# Knightmate the king's code is the royal piece (K) and the knight's code the commoner (M).
PIECE_CODES = {"P": 0, "N": 1, "M": 1, "B": 2, "R": 3, "Q": 4, "K": 5}
RESULT_CODES = {"0-1": 0, "1/2-1/2": 1, "1-0": 2}
RECORD = struct.Struct("<Q16shBBBBH")
assert RECORD.size == 32


def pack_record(fen, white_score, result, knightmate):
    """The 32-byte record of a FEN (with its counters), a score from White's side and a result."""
    fields = fen.split()
    occupancy = 0
    nibbles = []
    rank = 7
    file = 0
    for ch in fields[0]:
        if ch == "/":
            rank -= 1
            file = 0
        elif ch.isdigit():
            file += int(ch)
        else:
            square = rank * 8 + file
            occupancy |= 1 << square
            colour = 0 if ch.isupper() else 1
            nibbles.append((square, colour * 8 + PIECE_CODES[ch.upper()]))
            file += 1
    nibbles.sort()
    packed = bytearray(16)
    for i, (_, code) in enumerate(nibbles):
        packed[i // 2] |= code << (4 * (i % 2))
    flags = (1 if fields[1] == "b" else 0) | (2 if knightmate else 0)
    for bit, letter in enumerate("KQkq"):
        if letter in fields[2]:
            flags |= 16 << bit
    ep = 64
    if fields[3] != "-":
        ep = (int(fields[3][1]) - 1) * 8 + (ord(fields[3][0]) - ord("a"))
    halfmove = min(int(fields[4]), 255) if len(fields) > 4 else 0
    fullmove = min(int(fields[5]), 65535) if len(fields) > 5 else 1
    score = max(-32767, min(32767, white_score))
    return RECORD.pack(occupancy, bytes(packed), score, result, flags, ep, halfmove, fullmove)


def board_of(fen):
    """Square name -> piece letter of the FEN's board."""
    cells = {}
    for r, row in enumerate(fen.split()[0].split("/")):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
            else:
                cells["abcdefgh"[f] + str(8 - r)] = ch
                f += 1
    return cells


def insufficient(fen):
    """Bare kings, or a lone knight or bishop beside them (normal chess)."""
    pieces = [c for c in fen.split()[0] if c.isalpha() and c not in "Kk"]
    return len(pieces) == 0 or (len(pieces) == 1 and pieces[0] in "NBnb")


class Engine:
    def __init__(self, command, variant, settings=()):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.send("uci")
        self.until("uciok")
        self.send("setoption name Search value modern")
        # Full strength (UCI_Elo's top) plays the search's own move; the level only makes the
        # evaluation's small random term and the hash keys come from Level Seed, so games repeat.
        self.send("setoption name UCI_LimitStrength value true")
        if variant == "knightmate":
            self.send("setoption name UCI_Variant value knightmate")
        # The caller's settings (the net of a next generation: Eval=net, EvalFile=FILE); one the
        # engine refuses stops the run rather than play with what it had.
        for setting in settings:
            name, value = setting.split("=", 1)
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        for line in self.until("readyok"):
            if line.startswith("info string error"):
                raise RuntimeError(line[len("info string "):])

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the engine ended")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def new_game(self, seed):
        self.send(f"setoption name Level Seed value {seed}")
        self.send("ucinewgame")
        self.send("isready")
        self.until("readyok")

    def referee(self, position):
        self.send(position)
        self.send("go perft 1")
        fen, status, legal = None, None, []
        for line in self.until("Nodes searched"):
            if line.startswith("info string fen "):
                fen = line[len("info string fen "):]
            elif line.startswith("info string status "):
                status = line[len("info string status "):]
            elif line.startswith("info string legal "):
                legal.append(line.split()[3])
        return fen, status, legal

    def think(self, nodes):
        self.send(f"go nodes {nodes}")
        score = None
        best = None
        for line in self.until("bestmove"):
            words = line.split()
            if words[0] == "info" and "score" in words and "multipv" in words:
                if words[words.index("multipv") + 1] != "1":
                    continue
                i = words.index("score")
                score = (words[i + 1], int(words[i + 2]))
            elif words[0] == "bestmove":
                best = words[1]
        return score, best

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()


def play_game(engine, args, index, openings):
    """Plays game `index`; returns its records (bytes) and their count, or None to throw out."""
    rng = random.Random(f"{args.seed}:{args.variant}:{index}")
    engine.new_game(rng.randrange(1, 2147483646))
    knightmate = args.variant == "knightmate"
    if openings and rng.random() < 0.5:
        start = rng.choice(openings)
        random_plies = rng.randint(0, 2)
    else:
        start = "startpos"
        random_plies = rng.randint(args.random_plies - 2, args.random_plies + 1)
    base = "position startpos" if start == "startpos" else f"position fen {start}"
    moves = []
    seen = {}
    kept = []  # (fen, white score)
    win_run = 0
    win_side = 0
    draw_run = 0
    result = None
    while result is None:
        position = base + (" moves " + " ".join(moves) if moves else "")
        fen, status, legal = engine.referee(position)
        if fen is None or status is None:
            raise RuntimeError(f"no referee answer for {position}")
        fields = fen.split()
        white = fields[1] == "w"
        key = " ".join(fields[:4])
        seen[key] = seen.get(key, 0) + 1
        if status == "checkmate":
            result = "0-1" if white else "1-0"
            break
        if status in ("stalemate", "plylimit") or seen[key] >= 3 or int(fields[4]) >= 100:
            result = "1/2-1/2"
            break
        if not knightmate and insufficient(fen):
            result = "1/2-1/2"
            break
        if len(moves) >= args.max_plies:
            result = "1/2-1/2"
            break
        if len(moves) < random_plies:
            moves.append(rng.choice(legal))
            continue
        score, best = engine.think(args.nodes)
        if best is None or best == "0000":
            raise RuntimeError(f"no move for {position}")
        if score is None:
            # The node budget ran out before the first iteration ended (a long capture
            # sequence): the move is played, the position left out.
            if len(moves) == random_plies:
                return None
            moves.append(best)
            continue
        if len(moves) == random_plies and (score[0] != "cp" or abs(score[1]) > args.balance):
            return None
        if score[0] == "cp":
            white_score = score[1] if white else -score[1]
            cells = board_of(fen)
            capture = best[2:4] in cells or (
                cells.get(best[0:2], "").upper() == "P" and best[2:4] == fields[3])
            if status != "check" and not capture and len(best) == 4:
                kept.append((fen, white_score))
            if abs(white_score) >= args.win_score:
                side = 1 if white_score > 0 else -1
                win_run = win_run + 1 if side == win_side else 1
                win_side = side
            else:
                win_run = 0
            if len(moves) >= args.draw_after and abs(white_score) <= args.draw_score:
                draw_run += 1
            else:
                draw_run = 0
        else:
            mate_white = (score[1] > 0) == white
            side = 1 if mate_white else -1
            win_run = win_run + 1 if side == win_side else 1
            win_side = side
            draw_run = 0
        if win_run >= args.win_plies:
            result = "1-0" if win_side > 0 else "0-1"
            break
        if draw_run >= args.draw_plies:
            result = "1/2-1/2"
            break
        moves.append(best)
    code = RESULT_CODES[result]
    data = b"".join(pack_record(f, s, code, knightmate) for f, s in kept)
    return data, len(kept), len(moves)


def load_openings(path):
    if not path or not os.path.exists(path):
        return []
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                out.append(line)
    return out


class Run:
    """run.json: the settings and each stream's progress, rewritten after every game."""

    def __init__(self, args):
        self.path = os.path.join(args.out, "run.json")
        self.lock = threading.Lock()
        settings = {k: getattr(args, k) for k in
                    ("variant", "nodes", "seed", "jobs", "random_plies", "balance", "max_plies",
                     "win_score", "win_plies", "draw_score", "draw_plies", "draw_after")}
        if args.setting:  # left out when none, so that older runs resume
            settings["engine_settings"] = args.setting
        if os.path.exists(self.path):
            with open(self.path) as f:
                self.state = json.load(f)
            if self.state["settings"] != settings:
                sys.exit(f"datagen: {args.out} was made with other settings: "
                         f"{self.state['settings']}")
        else:
            self.state = {"settings": settings,
                          "streams": [{"games": 0, "bytes": 0, "positions": 0}
                                      for _ in range(args.jobs)]}
        self.save()

    def save(self):
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.state, f, indent=1)
        os.replace(tmp, self.path)

    def stream(self, w):
        return self.state["streams"][w]

    def done(self, w, games, nbytes, positions):
        with self.lock:
            s = self.state["streams"][w]
            s["games"], s["bytes"], s["positions"] = games, nbytes, positions
            self.save()

    def positions(self):
        return sum(s["positions"] for s in self.state["streams"])


def stream_main(w, args, run, openings, counters, errors):
    try:
        s = run.stream(w)
        path = os.path.join(args.out, f"s{args.jobs}-{w}.bin")
        with open(path, "ab") as f:
            f.truncate(s["bytes"])
        engine = Engine([args.engine], args.variant, args.setting)
        games, nbytes, positions = s["games"], s["bytes"], s["positions"]
        with open(path, "ab") as f:
            while True:
                index = w + games * args.jobs
                if index >= args.games:
                    break
                out = play_game(engine, args, index, openings)
                games += 1
                if out is not None:
                    data, count, plies = out
                    f.write(data)
                    f.flush()
                    nbytes += len(data)
                    positions += count
                    counters[w] += count
                run.done(w, games, nbytes, positions)
        engine.close()
    except Exception as e:  # a stream that fails stops the run with its reason
        errors.append(f"stream {w}: {e}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("-v", "--variant", choices=("normal", "knightmate"), default="normal")
    p.add_argument("-o", "--out", help="the run's folder")
    p.add_argument("--check", nargs="+", metavar="PATH",
                   help="read record files or run folders back instead: how many records each "
                        "holds and whether each is a legal position (tarvok-train --check, beside "
                        "the engine)")
    p.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    p.add_argument("-e", "--engine", default=os.path.join(ROOT, "build/release/tarvok"))
    p.add_argument("--setting", action="append", default=[], metavar="NAME=VALUE",
                   help="an engine setting for every game, e.g. Eval=net or EvalFile=FILE "
                        "(repeatable)")
    p.add_argument("--games", type=int, default=1000, help="games in the run, all streams")
    p.add_argument("--nodes", type=int, default=5000, help="nodes a move")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--openings", help="FEN file (default tests/gui/openings-VARIANT.fen)")
    p.add_argument("--random-plies", type=int, default=8)
    p.add_argument("--balance", type=int, default=200)
    p.add_argument("--max-plies", type=int, default=500)
    p.add_argument("--win-score", type=int, default=1000)
    p.add_argument("--win-plies", type=int, default=8)
    p.add_argument("--draw-score", type=int, default=10)
    p.add_argument("--draw-plies", type=int, default=16)
    p.add_argument("--draw-after", type=int, default=80)
    args = p.parse_args()
    if args.check:
        checker = os.path.join(os.path.dirname(os.path.abspath(args.engine)), "tarvok-train")
        if not os.path.exists(checker):
            sys.exit(f"datagen: {checker} is missing (make release builds it)")
        sys.exit(subprocess.call([checker, "--check"] + args.check))
    if not args.out:
        p.error("the run's folder (-o) is needed")
    for setting in args.setting:
        if "=" not in setting:
            p.error(f"a setting is NAME=VALUE, not {setting!r}")
    os.makedirs(args.out, exist_ok=True)
    run = Run(args)
    openings = load_openings(args.openings or
                             os.path.join(ROOT, f"tests/gui/openings-{args.variant}.fen"))
    counters = [0] * args.jobs
    errors = []
    threads = [threading.Thread(target=stream_main,
                                args=(w, args, run, openings, counters, errors), daemon=True)
               for w in range(args.jobs)]
    start = time.time()
    games_before = sum(s["games"] for s in run.state["streams"])
    for t in threads:
        t.start()
    last = 0
    while any(t.is_alive() for t in threads):
        time.sleep(0.5)
        now = time.time()
        if now - last >= 10 or not any(t.is_alive() for t in threads):
            last = now
            new = sum(counters)
            games = sum(s["games"] for s in run.state["streams"])
            rate = new / max(now - start, 1e-9)
            grate = (games - games_before) / max(now - start, 1e-9)
            left = max(args.games - games, 0)
            eta = left / grate if grate > 0 else 0
            print(f"datagen: {games}/{args.games} games, {run.positions()} positions, "
                  f"{rate:.0f} positions/s, {eta / 60:.0f} min left", flush=True)
        if errors:
            break
    if errors:
        sys.exit("datagen: " + "; ".join(errors))


if __name__ == "__main__":
    main()
